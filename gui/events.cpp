// The console's own event types.
#include "gui/events.h"

wxDEFINE_EVENT(PrinterLineEvent, wxThreadEvent);
wxDEFINE_EVENT(LogFlushEvent, wxThreadEvent);
wxDEFINE_EVENT(CardCounterEvent, wxThreadEvent);
