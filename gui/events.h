// The console's own event types: how the worker thread hands work to the
// GUI thread. The worker never touches a window; it queues one of these
// (wxQueueEvent, safe from any thread) and the GUI thread handles it.
#pragma once

#include <wx/event.h>

// One printed line (72 characters) as the event's string; to the
// components window's panel.
wxDECLARE_EVENT(PrinterLineEvent, wxThreadEvent);
// More than 1000 characters of log text are pending; to the main window.
wxDECLARE_EVENT(LogFlushEvent, wxThreadEvent);
// A card counter changed: the unit address as the event's int, the count
// as its extra long; to the components window's panel.
wxDECLARE_EVENT(CardCounterEvent, wxThreadEvent);

// Event table entries for the three types.
#define EVT_PRINTER_LINE(func) wx__DECLARE_EVT0(PrinterLineEvent, wxThreadEventHandler(func))
#define EVT_LOG_FLUSH(func) wx__DECLARE_EVT0(LogFlushEvent, wxThreadEventHandler(func))
#define EVT_CARD_COUNTER(func) wx__DECLARE_EVT0(CardCounterEvent, wxThreadEventHandler(func))

