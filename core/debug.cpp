// Breakpoints, watchpoints, the trace, the history and the steps.
#include "core/debug.h"

#include <algorithm>
#include <cerrno>

#include "core/cpu.h"
#include "core/machine.h"
#include "core/run.h"

namespace {

char SignChar(uint32_t sign) { return sign ? '-' : '+'; }


// Takes the registers as arguments, so the live machine (TraceLine) and a stored history entry
// (LogHistory) print alike. Each magnitude appears in decimal, then in octal behind a literal 0: a
// magnitude of 8 prints as "8 010".
std::string FormatTraceLine(unsigned location, uint32_t hword, const Register& mr,
                            const Register& ac, const Register& mq) {
  char line[200];
  std::snprintf(line, sizeof line, "%s\t[mr: %c %llu 0%llo; ac: %c %llu 0%llo; mq: %c %llu 0%llo]\n",
                InstructionView(location, hword).c_str(), SignChar(mr.sign),
                (unsigned long long)mr.magnitude, (unsigned long long)mr.magnitude,
                SignChar(ac.sign), (unsigned long long)ac.magnitude,
                (unsigned long long)ac.magnitude, SignChar(mq.sign),
                (unsigned long long)mq.magnitude, (unsigned long long)mq.magnitude);
  return line;
}

bool IsBreakpoint(const DebugState& d, uint32_t address) {
  // The set holds one bit for each address, 64 to a word. Address 200 is bit 8 of word 3, since
  // 200 >> 6 is 3 and 200 & 63 is 8. The address must already be masked, or the index runs past
  // the array.
  return (d.breakpoints[address >> 6] >> (address & 63)) & 1;
}

bool AnyBreakpoint(const DebugState& d) {
  for (uint64_t word : d.breakpoints) {
    if (word) return true;
  }
  return false;
}

bool IsRunStop(const DebugState& d, uint32_t address) {
  return (d.runStops[address >> 6] >> (address & 63)) & 1;
}

// Must run after any change to the fields it reads, because DebugActive returns only this cached
// flag.
void UpdateActive(DebugState& d) {
  // The history alone needs no single steps: the instruction cycle keeps it.
  d.active = AnyBreakpoint(d) || !d.watches.empty() ||
             d.traceFile != nullptr || d.traceToLog || d.anyRunStop;
}

void ClearRunStops(DebugState& d) {
  // anyRunStop mirrors whether a bit is set, so a run without run stops skips the clearing.
  if (!d.anyRunStop) return;
  for (uint64_t& word : d.runStops) word = 0;
  d.anyRunStop = false;
  UpdateActive(d);
}

void LogAddressList(Machine& m, const char* title, const std::vector<uint32_t>& list) {
  std::string text = title;
  if (list.empty()) text += " none";
  for (uint32_t address : list) text += " " + std::to_string(address);
  text += "\n";
  m.log.Append(text);
}

// The trace of one executed instruction, to wherever it goes.
void Trace(Machine& m, unsigned location, uint32_t hword) {
  // Runs after the instruction, so the registers are its results, while location and hword were
  // saved before it ran.
  DebugState& d = m.debug;
  if (!d.traceFile && !d.traceToLog && d.historySize == 0) return;
  if (d.historySize > 0) {
    // The history keeps the registers, not the text: formatting every
    // instruction would cost a run a hundred times its speed.
    d.history[d.historyNext] =
        HistoryEntry{location | kHistoryPlain, hword,  m.mr.magnitude, m.ac.magnitude,
                     m.mq.magnitude, m.mr.sign,        m.ac.sign,      m.mq.sign};
    // historyNext is the slot to write next and wraps at the ring's size: with 3 entries it goes
    // 0, 1, 2, 0. historyTotal keeps counting past the size, which is how LogHistory tells a full
    // ring from a partly filled one.
    if (++d.historyNext == d.historySize) d.historyNext = 0;
    ++d.historyTotal;
    if (!d.traceFile && !d.traceToLog) return;
  }
  const std::string line = TraceLine(m, location, hword);
  // Only the first failure is kept; later lines are still written. EIO stands in when errno is 0,
  // so a failure never looks like success to TraceFileError.
  if (d.traceFile && std::fputs(line.c_str(), d.traceFile) == EOF && d.traceFileError == 0) {
    d.traceFileError = errno != 0 ? errno : EIO;
  }
  if (d.traceToLog) {
    // The worker never waits for the log window: past the budget the line
    // is dropped and counted, and the next line that gets through says so.
    if (d.traceLogBudget.load(std::memory_order_relaxed) <= 0) {
      ++d.traceLogDropped;
      return;
    }
    d.traceLogBudget.fetch_sub(1, std::memory_order_relaxed);
    // The notice goes ahead of the line that got through, so the gap shows at its true place in
    // the log. Drops at the very end are reported by DebugRunEnded or when the log trace is turned
    // off.
    if (d.traceLogDropped) {
      m.log.Print("   ... %llu trace lines dropped ...\n",
                  static_cast<unsigned long long>(d.traceLogDropped));
      d.traceLogDropped = 0;
    }
    m.log.Append(line);
  }
}

// Values of the watched cells, before an instruction; up to this many are
// kept on the stack, more on the heap.
constexpr size_t kWatchesOnStack = 16;

struct WatchedValues {
  uint32_t local[kWatchesOnStack];
  std::vector<uint32_t> more;
  // Points into the object itself until Take moves it to the heap, so a copied WatchedValues would
  // still read the original's array.
  uint32_t* values = local;

  void Take(const Machine& m) {
    const std::vector<uint32_t>& watches = m.debug.watches;
    if (watches.size() > kWatchesOnStack) {
      // Sized before data() is taken, as a later resize could move the storage and leave values
      // dangling.
      more.resize(watches.size());
      values = more.data();
    }
    for (size_t i = 0; i < watches.size(); ++i) values[i] = m.memory[watches[i]];
  }
  // The first watched address whose value changed, or -1.
  int Changed(const Machine& m) const {
    // Indexes match those of Take, so the watch list must not change between the two calls.
    // Contents are compared, not stores: writing the value a cell already holds is no hit.
    const std::vector<uint32_t>& watches = m.debug.watches;
    for (size_t i = 0; i < watches.size(); ++i) {
      if (m.memory[watches[i]] != values[i]) return static_cast<int>(i);
    }
    return -1;
  }
};

// One instruction with the trace and the watchpoints; the instruction is in
// ir and ic names it. Returns its charge; true in *watchHit when a watched
// cell changed (logged, not yet stopped).
int32_t ExecuteWatched(Machine& m, bool* watchHit) {
  DebugState& d = m.debug;
  // Saved now because executing the instruction can change ic and ir, and the trace and the watch
  // message need the place and word it started with.
  const unsigned location = m.ic;
  const uint32_t hword = static_cast<uint32_t>(m.ir) & kHwordMask;
  // The location of the instruction counts here, not the watched address: code below loaderEnd may
  // change watched cells without a hit. With loaderEnd 0 every location is watched.
  const bool watching = !d.watches.empty() && (location & kAddressMask) >= d.loaderEnd;
  WatchedValues before;
  if (watching) before.Take(m);
  const int32_t charge = ExecuteInstruction(m, false);
  Trace(m, location, hword);
  *watchHit = false;
  if (watching) {
    // One hit is reported for an instruction. The list is sorted, so when several watched cells
    // change it is the lowest address.
    const int changed = before.Changed(m);
    if (changed >= 0) {
      const uint32_t address = d.watches[changed];
      std::string watched;
      if (d.names) {
        const std::string name = d.names->DataName(address);
        if (!name.empty()) watched = " (" + name + ")";
      }
      m.log.Print("Watchpoint %u%s changed by the instruction at %u (0%06o to 0%06o)%s\n", address,
                  watched.c_str(), location, before.values[changed], m.memory[address],
                  AddressSuffix(m, location).c_str());
      // The reason is recorded even if the instruction also stopped the machine by itself;
      // stopping for the hit is left to the caller.
      d.lastStop = DebugStop::kWatchpoint;
      d.stopAddress = address;
      d.stopLocation = location;
      *watchHit = true;
    }
  }
  return charge;
}

}  // namespace

// --- setting it up ---------------------------------------------------------------

void SetBreakpoint(Machine& m, uint32_t address) {
  MachineAccess access(m);
  address &= kAddressMask;
  m.debug.breakpoints[address >> 6] |= 1ULL << (address & 63);
  UpdateActive(m.debug);
}

bool ToggleBreakpoint(Machine& m, uint32_t address) {
  MachineAccess access(m);
  address &= kAddressMask;
  m.debug.breakpoints[address >> 6] ^= 1ULL << (address & 63);
  UpdateActive(m.debug);
  return IsBreakpoint(m.debug, address);
}

void SetWatchpoint(Machine& m, uint32_t address) {
  MachineAccess access(m);
  address &= kAddressMask;
  std::vector<uint32_t>& watches = m.debug.watches;
  // Keeps the list sorted and without duplicates; setting a watchpoint twice changes nothing.
  if (std::find(watches.begin(), watches.end(), address) == watches.end()) {
    watches.insert(std::upper_bound(watches.begin(), watches.end(), address), address);
  }
  UpdateActive(m.debug);
}

void SetLoaderEnd(Machine& m, uint32_t address) {
  MachineAccess access(m);
  m.debug.loaderEnd = address & kAddressMask;
}

bool ToggleWatchpoint(Machine& m, uint32_t address) {
  MachineAccess access(m);
  address &= kAddressMask;
  std::vector<uint32_t>& watches = m.debug.watches;
  const auto found = std::find(watches.begin(), watches.end(), address);
  if (found != watches.end()) {
    watches.erase(found);
    UpdateActive(m.debug);
    return false;
  }
  // SetWatchpoint opens a second MachineAccess while this one is held, so access must be able to
  // nest.
  SetWatchpoint(m, address);
  return true;
}

void ClearBreakpoints(Machine& m) {
  MachineAccess access(m);
  // Run stops are kept in a separate set and stay as they are.
  for (uint64_t& word : m.debug.breakpoints) word = 0;
  m.debug.watches.clear();
  UpdateActive(m.debug);
}

std::vector<uint32_t> Breakpoints(Machine& m) {
  MachineAccess access(m);
  std::vector<uint32_t> list;
  for (uint32_t a = 0; a < kMemorySize; ++a) {
    if (IsBreakpoint(m.debug, a)) list.push_back(a);
  }
  return list;
}

std::vector<uint32_t> Watchpoints(Machine& m) {
  MachineAccess access(m);
  return m.debug.watches;
}

void LogBreakpoints(Machine& m) {
  LogAddressList(m, "Breakpoints:", Breakpoints(m));
  LogAddressList(m, "Watchpoints:", Watchpoints(m));
}

void SetTraceFile(Machine& m, FILE* file) {
  MachineAccess access(m);
  // Only a new file clears the error. Passing null to end the trace keeps it, so TraceFileError
  // can still be asked afterwards.
  if (file != nullptr && file != m.debug.traceFile) m.debug.traceFileError = 0;
  m.debug.traceFile = file;
  UpdateActive(m.debug);
}

int TraceFileError(Machine& m) {
  MachineAccess access(m);
  return m.debug.traceFileError;
}

void SetTraceToLog(Machine& m, bool on) {
  MachineAccess access(m);
  m.debug.traceToLog = on;
  // Reports drops still pending, since no later line will get through to announce them.
  if (!on && m.debug.traceLogDropped) {
    m.log.Print("   ... %llu trace lines dropped ...\n",
                static_cast<unsigned long long>(m.debug.traceLogDropped));
  }
  m.debug.traceLogDropped = 0;
  m.debug.traceLogBudget.store(kTraceLogBudget);
  UpdateActive(m.debug);
}

bool TraceToLog(Machine& m) {
  MachineAccess access(m);
  return m.debug.traceToLog;
}

// No machine access: the worker only reads and decrements the budget.
void RefillTraceLog(Machine& m) {
  // Stores the full budget instead of adding to it, so quiet periods don't save up for a later
  // burst.
  m.debug.traceLogBudget.store(kTraceLogBudget, std::memory_order_relaxed);
}

void SetHistory(Machine& m, size_t lines) {
  MachineAccess access(m);
  DebugState& d = m.debug;
  // Every call empties the history, even with an unchanged size; 0 turns it off.
  d.historySize = lines;
  // The whole ring at once: the instruction cycle writes into it without
  // asking for room.
  d.history.assign(lines, HistoryEntry{});
  d.historyNext = 0;
  d.historyTotal = 0;
  UpdateActive(d);
}

// A trace or history line ended with the names of its address, when the
// machine has names.
std::string WithNames(const Machine& m, unsigned location, std::string line) {
  if (!m.debug.names) return line;
  // The names belong before the newline, so the line must end in one; it is put back after them.
  line.pop_back();   // the line's end
  return line + AddressSuffix(m, location) + "\n";
}

void LogHistory(Machine& m) {
  MachineAccess access(m);
  const DebugState& d = m.debug;
  // With nothing recorded kept is 0, and the loop with its modulo by kept never runs.
  const size_t kept = static_cast<size_t>(std::min<uint64_t>(d.historyTotal, d.historySize));
  m.log.Print("Last %zu instructions:\n", kept);
  // Oldest first: once the ring is full, the oldest is at historyNext.
  const size_t oldest = kept < d.historySize ? 0 : d.historyNext;
  for (size_t i = 0; i < kept; ++i) {
    // With a ring of 4 and 6 instructions recorded, historyNext is 2 and the slots are read as 2,
    // 3, 0, 1.
    const HistoryEntry& e = d.history[(oldest + i) % kept];
    Register mr, ac, mq;
    HistoryRegisters(e, &mr, &ac, &mq);
    // Removes the kHistoryPlain mark that Trace stores along with the location.
    const unsigned location = e.location & kAddressMask;
    m.log.Append(WithNames(m, location, FormatTraceLine(location, e.hword, mr, ac, mq)));
  }
}

DebugStop LastDebugStop(Machine& m) {
  MachineAccess access(m);
  return m.debug.lastStop;
}

void SetAddressNames(Machine& m, std::shared_ptr<const AddressNames> names) {
  MachineAccess access(m);
  m.debug.names = std::move(names);
}

std::shared_ptr<const AddressNames> GetAddressNames(Machine& m) {
  MachineAccess access(m);
  // The caller gets a share in the ownership, so the names stay valid even if SetAddressNames
  // replaces them meanwhile.
  return m.debug.names;
}

std::string AddressSuffix(const Machine& m, uint32_t address) {
  if (!m.debug.names) return "";
  const std::string name = m.debug.names->Describe(address & kAddressMask);
  // The two separating spaces come only with a name, so callers can append the result
  // unconditionally.
  return name.empty() ? name : "  " + name;
}

void SetStopReport(Machine& m, std::function<void(Machine&, uint32_t)> report) {
  MachineAccess access(m);
  m.debug.stopReport = std::move(report);
}

void ReportStopPlace(Machine& m) {
  const DebugState& d = m.debug;
  if (!d.stopReport) return;
  // In the kInstructionRead phase of a half step the place is the saved halfStepLocation;
  // otherwise it is ic.
  const uint32_t address = d.halfStep == HalfStepPhase::kInstructionRead ? d.halfStepLocation : m.ic;
  d.stopReport(m, address & kAddressMask);
}

void SetRunStops(Machine& m, const std::vector<uint32_t>& addresses) {
  MachineAccess access(m);
  DebugState& d = m.debug;
  // The new list replaces the old one, and an empty list removes all. The stops last for one run,
  // as DebugRunEnded clears them.
  for (uint64_t& word : d.runStops) word = 0;
  for (uint32_t address : addresses) {
    address &= kAddressMask;
    d.runStops[address >> 6] |= 1ULL << (address & 63);
  }
  d.anyRunStop = !addresses.empty();
  UpdateActive(d);
}

std::string TraceLine(const Machine& m, unsigned location, uint32_t hword) {
  return WithNames(m, location, FormatTraceLine(location, hword, m.mr, m.ac, m.mq));
}

// --- the run loop's side ----------------------------------------------------------

bool DebugActive(const Machine& m) { return m.debug.active; }

// Each run and step says why it stopped; nothing is kept from an earlier one.
static void ForgetLastStop(DebugState& d) {
  d.lastStop = DebugStop::kNone;
  d.stopAddress = 0;
  d.stopLocation = 0;
}

void DebugRunStarting(Machine& m) {
  ForgetLastStop(m.debug);
  m.debug.halfStep = HalfStepPhase::kNone;
}

void DebugRunEnded(Machine& m) {
  DebugState& d = m.debug;
  ClearRunStops(d);
  if (d.traceLogDropped) {
    m.log.Print("   ... %llu trace lines dropped ...\n",
                static_cast<unsigned long long>(d.traceLogDropped));
    d.traceLogDropped = 0;
  }
  // Buffered output may fail only when flushed, so the result is checked here too, again keeping
  // the first error.
  if (d.traceFile && std::fflush(d.traceFile) != 0 && d.traceFileError == 0) {
    d.traceFileError = errno != 0 ? errno : EIO;
  }
}

// *first lets a run leave the address it stands on: started at 100 with a breakpoint there, it
// executes 100 and stops when ic next comes back to 100. The caller must keep the flag across the
// bursts of one run, as it is cleared once an instruction is about to execute.
uint64_t DebugBurst(Machine& m, uint64_t count, uint64_t* chargedUs, bool* first) {
  DebugState& d = m.debug;
  uint64_t charged = 0;
  uint64_t done = 0;
  // Decided once for the whole burst. History counts here, though not in UpdateActive, because on
  // this path Trace is what records it.
  const bool watchOrTrace = !d.watches.empty() || d.traceFile ||
                            d.traceToLog || d.historySize > 0;
  while (done < count) {
    const uint32_t location = m.ic & kAddressMask;
    // Tested before the run stop, so an address in both sets stops as a breakpoint, with its log
    // line; a run stop logs nothing here. The instruction stopped at has not run and is in neither
    // the count nor the charge.
    if (!*first && IsBreakpoint(d, location)) {
      // The lamps show the instruction the run stopped before.
      m.ir = m.memory[location] & kHwordMask;
      DebuggerStopMachine(m);
      m.log.Print("Breakpoint at %u%s\n", location, AddressSuffix(m, location).c_str());
      d.lastStop = DebugStop::kBreakpoint;
      d.stopAddress = location;
      break;
    }
    if (!*first && d.anyRunStop && IsRunStop(d, location)) {
      m.ir = m.memory[location] & kHwordMask;
      DebuggerStopMachine(m);
      d.lastStop = DebugStop::kRunStop;
      d.stopAddress = location;
      break;
    }
    *first = false;
    m.ir = m.memory[location] & kHwordMask;
    if (!watchOrTrace) {
      // Breakpoints alone: the bit test above is all they cost.
      charged += static_cast<uint64_t>(ExecuteInstruction(m, false));
      ++done;
      if (m.stopped) break;
      continue;
    }
    bool watchHit = false;
    charged += static_cast<uint64_t>(ExecuteWatched(m, &watchHit));
    ++done;
    // A stop made by the instruction itself stands; the debugger stops the machine only if it is
    // still running.
    if (watchHit && !m.stopped) DebuggerStopMachine(m);
    if (m.stopped) break;
  }
  if (chargedUs) *chargedUs += charged;
  return done;
}

// --- steps ------------------------------------------------------------------------

void StepInstruction(Machine& m, bool fetch) {
  // Without fetch, the instruction already in ir is executed and memory is not read.
  if (fetch) m.ir = m.memory[m.ic & kAddressMask] & kHwordMask;
  const bool wasStopped = m.stopped;
  // Cleared first so that, after the instruction, the flag tells whether this very instruction
  // stopped the machine. If it did not, the earlier state is put back.
  m.stopped = false;
  ForgetLastStop(m.debug);
  m.run.errorStop.store(false);
  m.run.limitReached.store(false);
  m.run.debuggerStop = false;
  m.run.lastInstructionEnd = ClockNanoseconds();
  bool watchHit = false;
  // The charge is dropped, and watchHit needs no action because the step ends here anyway; the hit
  // is still logged and kept in lastStop.
  ExecuteWatched(m, &watchHit);
  if (m.stopped) {
    // A STOP, a divide check or a copy check: the end of a run.
    DebugRunEnded(m);
    m.log.Print("Stopped\n");
    if (m.units) m.units->EndOfRun();
  } else {
    m.stopped = wasStopped;
    // Flushed after each step, so the file is up to date while the user looks at the machine.
    if (m.debug.traceFile) std::fflush(m.debug.traceFile);
  }
}
