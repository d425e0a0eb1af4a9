// dravik-cli dap: the Debug Adapter Protocol server.
//
// The protocol lives on the main thread; a run lives on the debugger
// session's worker thread (the core's run loop). The worker hands its stop
// to the main thread through a pipe, so that every protocol decision (the
// stopped event, the end of the run) is made in one place; printed lines
// and log text go out as output events from whichever thread made them.
#include "cli/dap.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/outputs.h"
#include "cli/run.h"
#include "core/disasm.h"
#include "core/machine.h"
#include "core/run.h"
#include "io/base64.h"
#include "io/json.h"
#include "io/media.h"
#include "io/units.h"
#include "tools/data_dir.h"
#include "tools/debug_names.h"
#include "tools/debug_session.h"
#include "tools/pl0.h"
#include "tools/source_map.h"

namespace {

// A message larger than this is no message of an editor's.
constexpr size_t kMaxMessage = 16 * 1024 * 1024;

// --- JSON out ----------------------------------------------------------------

// Members of an object in the making: Add("name", value-json).
class Obj {
 public:
  // The value goes in exactly as given, so the caller must pass finished JSON; only the name is
  // quoted here. Returning the object lets members be chained, and a name added twice would appear
  // twice.
  Obj& Raw(const std::string& name, const std::string& json) {
    text_ += (text_.empty() ? "" : ",") + JsonQuote(name) + ":" + json;
    return *this;
  }
  Obj& Str(const std::string& name, const std::string& value) { return Raw(name, JsonQuote(value)); }
  Obj& Num(const std::string& name, long long value) { return Raw(name, std::to_string(value)); }
  Obj& Bool(const std::string& name, bool value) { return Raw(name, value ? "true" : "false"); }
  // With no members added the result is "{}", a complete object that can serve as an empty body.
  std::string Json() const { return "{" + text_ + "}"; }

 private:
  std::string text_;
};

// Items must already be JSON text, since they are joined unquoted; an empty list gives "[]".
std::string Array(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  return out + "]";
}

// --- JSON in -------------------------------------------------------------------

const JsonValue kNullValue;

// A lookup always gives a reference, with kNullValue standing in for a missing member or for an
// object that is no object. That lets callers look inside optional parts without a test at each
// level. The result points into the request, so it must not outlive it.
const JsonValue& Member(const JsonValue& object, const char* name) {
  if (object.kind != JsonValue::kObject) return kNullValue;
  const JsonValue* found = object.Find(name);
  return found ? *found : kNullValue;
}

// An argument of the wrong type is the client's error, said by name.
struct BadArgument {
  // Thrown by the argument readers and caught in Handle, which puts the command's name in front
  // and answers the request as failed. The message should therefore read well after "launch: ".
  std::string message;
};

// An explicit JSON null counts as absent and gives the fallback, here and in BoolArg and IntArg
// alike; any other type is an error and is not converted.
std::string StringArg(const JsonValue& args, const char* name, const std::string& fallback = "") {
  const JsonValue& v = Member(args, name);
  if (v.kind == JsonValue::kNull) return fallback;
  if (v.kind != JsonValue::kString) throw BadArgument{std::string("'") + name + "' must be a string"};
  return v.text;
}

bool BoolArg(const JsonValue& args, const char* name, bool fallback = false) {
  const JsonValue& v = Member(args, name);
  if (v.kind == JsonValue::kNull) return fallback;
  if (v.kind != JsonValue::kBool) throw BadArgument{std::string("'") + name + "' must be true or false"};
  return v.boolean;
}

// Reads an optional minus sign and decimal digits, nothing else: "12" and "-7" pass, while "",
// "-", "+5", "1.0" and "1e3" fail. Since 0 is also what a failure returns, callers have to look at
// *ok.
long long IntegerText(const std::string& text, bool* ok) {
  *ok = false;
  // Eighteen characters hold at most 999999999999999999, which fits a long long, so the
  // multiplication below can't overflow.
  if (text.empty() || text.size() > 18) return 0;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return 0;
  long long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (text[i] - '0');
  }
  *ok = true;
  return text[0] == '-' ? -value : value;
}

// Both bounds belong to the range. The fallback is returned without being tested against them, so
// a caller can pick one outside the range to recognise an absent argument.
long long IntArg(const JsonValue& args, const char* name, long long fallback, long long low, long long high) {
  const JsonValue& v = Member(args, name);
  if (v.kind == JsonValue::kNull) return fallback;
  bool ok = false;
  const long long value = v.kind == JsonValue::kNumber ? IntegerText(v.text, &ok) : 0;
  if (!ok || value < low || value > high) {
    throw BadArgument{std::string("'") + name + "' must be a whole number from " + std::to_string(low) +
                      " to " + std::to_string(high)};
  }
  return value;
}

// A memory reference: the half-word address in decimal (or 0x hex, which
// some editors make of it).
bool Reference(const std::string& text, long long* address) {
  bool ok = false;
  // Only the syntax is judged in this function. The number may be negative or beyond the memory,
  // so each caller has to check the range for itself.
  if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) {
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str() + 2, &end, 16);
    // The size test refuses a bare "0x", and the end test refuses trailing characters: "0x1F"
    // gives 31, "0x1G" fails.
    if (text.size() > 2 && end && *end == '\0') {
      *address = value;
      return true;
    }
    return false;
  }
  *address = IntegerText(text, &ok);
  return ok;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RealPath(const std::string& path) {
  // With a null buffer realpath allocates the result, which has to be freed here. When the path
  // can't be resolved, for instance because the file doesn't exist, the path comes back unchanged.
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string result = real;
  std::free(real);
  return result;
}

// The operator's debugger words (an address, a label, FILE:LINE, a
// variable) resolved in the program: every name the server takes from a
// client goes through here.
bool ResolveWords(DebugPointKind kind, const std::string& text, const SourceMap* map,
                  std::vector<uint32_t>* addresses, std::string* error) {
  // Parsing comes first and resolving only follows if it succeeded, so *error comes from the step
  // that failed.
  DebugWords words;
  DebugPlace place;
  if (!ParseDebugWords(text, &words, error) || !ResolveDebugPoint(kind, words, map, &place, error)) return false;
  *addresses = place.addresses;
  // A place without addresses counts as a failure, which is why callers may read addresses[0]
  // after a true result.
  return !addresses->empty();
}

// --- the server ------------------------------------------------------------------

// The exception filters, their names as the machine's lamps say them.
const char* const kFilters[] = {"COPY CHECK", "DIV. CHECK", "error stop"};

// Serves one client over one stream. Requests pass from Serve through Handle to Dispatch; a run
// begins in BeginRun and its stop comes back to Serve through stops_ and the wake_ pipe, ending in
// OnStop. The launch's state is built by Launch, marked as over by ended_, and taken down by
// EndLaunch, so code touching machine_ or session_ must ask first whether there is a launch and
// whether it has ended.
class Server {
 public:
  explicit Server(DapStream& stream) : stream_(stream) {
    // Without a pipe both descriptors are -1: poll passes over a negative descriptor, and the
    // first stop's write fails and sets broken_.
    if (pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
  }
  ~Server() {
    // The launch ends before the pipe closes, because the run's thread may write to wake_ until
    // EndLaunch has joined it.
    EndLaunch(false);
    if (wake_[0] >= 0) close(wake_[0]);
    if (wake_[1] >= 0) close(wake_[1]);
  }
  // Serves until the client goes: 0, or 2 for a broken stream.
  int Serve();

 private:
  // Sending.
  void Send(const std::string& json) {
    // Numbering and writing happen under one lock, since the run's thread sends output too.
    // Messages therefore can't mix on the stream, and their seq numbers rise in the order they are
    // written.
    std::lock_guard<std::mutex> lock(writeMutex_);
    if (broken_) return;
    std::string body = json;
    // The number goes in right behind the opening brace, so the text must be an object with at
    // least one member: {"type":"event"} becomes {"seq":1,"type":"event"}.
    body.insert(1, "\"seq\":" + std::to_string(++seq_) + ",");
    // After one failed write later messages are dropped, and Serve returns the next time round its
    // loop.
    if (!stream_.Write(body)) broken_ = true;
  }
  // The request's number is taken from requestSeq_, set by Handle, not from the request itself, so
  // an answer belongs to the message being handled now. For a failure the body argument is ignored
  // and an error object takes its place.
  void Respond(const JsonValue& request, bool success, const std::string& body = "{}",
               const std::string& message = "") {
    Obj o;
    o.Str("type", "response");
    o.Num("request_seq", requestSeq_);
    o.Bool("success", success);
    // A message that was no object, or had no command in text form, is still answered, with an
    // empty command.
    o.Str("command", Member(request, "command").kind == JsonValue::kString ? Member(request, "command").text : "");
    if (!success) {
      o.Str("message", message);
      o.Raw("body", Obj().Raw("error", Obj().Num("id", 1).Str("format", message).Json()).Json());
    } else {
      o.Raw("body", body);
    }
    Send(o.Json());
  }
  void Event(const std::string& event, const std::string& body = "{}") {
    Send(Obj().Str("type", "event").Str("event", event).Raw("body", body).Json());
  }
  // Empty text sends no event, so callers may flush without looking whether there is anything to
  // send.
  void Output(const std::string& category, const std::string& text) {
    if (!text.empty()) Event("output", Obj().Str("category", category).Str("output", text).Json());
  }
  void FlushLog() {
    // Launch also installs this as the log's flush hook, so it can be reached from inside the
    // machine's work as well as from the protocol code.
    if (machine_) Output("console", machine_->log.Take());
  }

  void Handle(const std::string& text);
  void Dispatch(const std::string& command, const JsonValue& request, const JsonValue& args);
  void Launch(const JsonValue& request, const JsonValue& args);
  void SetBreakpoints(const JsonValue& request, const JsonValue& args);
  void ApplyDebugPoints();
  void StartRun(const JsonValue& request, DebugRun kind);
  void BeginRun(DebugRun kind);
  void OnStop(const DebugStopEvent& event);
  // The program's end: the units flushed, exited with the status `run`
  // would give, terminated.
  void Finish();
  // A launch's machine gone: a run paused, the units flushed.
  void EndLaunch(bool announce);
  // The test to pass before frames, variables or memory writes are handled: a launch exists, no
  // run is under way and the launch has not ended.
  bool Stopped() const { return machine_ && session_ && !session_->Running() && !ended_; }

  DapStream& stream_;
  // Guards seq_ and the stream's output; every message goes through Send, which takes it.
  std::mutex writeMutex_;
  long long seq_ = 0;
  // Atomic because the run's thread can set it, by a failed send or a failed wake-up, while the
  // main thread tests it.
  std::atomic<bool> broken_{false};
  // The seq of the message in hand, or 0 when none could be read from it.
  long long requestSeq_ = 0;
  // wake_[0] is the end Serve polls, wake_[1] the end the stop callback writes to.
  int wake_[2];
  // Guards stops_. The pipe carries one byte for each queued event, written after the event is
  // queued, so a byte read means that the queue is not empty.
  std::mutex queueMutex_;
  std::deque<DebugStopEvent> stops_;

  bool initialized_ = false;
  // Leaves Serve only on its next turn, after the answer to the disconnect has been written.
  bool disconnected_ = false;
  // One launch.
  std::unique_ptr<Machine> machine_;
  // Set up when the launch has succeeded; Finish asks it whether output was lost, which changes
  // the exit status.
  std::unique_ptr<Outputs> outputs_;
  std::unique_ptr<DebugSession> session_;
  std::shared_ptr<SourceMap> map_;
  RunOptions options_;
  bool stopOnEntry_ = false;
  // Makes a second configurationDone harmless: it is answered but starts no second run.
  bool configured_ = false;
  bool ended_ = false;          // exited and terminated sent
  bool machineStopped_ = false; // the 701 stopped by itself; the next run ends it
  // Set by a callback from the machine's units, possibly during a run, and read by Finish for the
  // exit status.
  std::atomic<bool> mediaFolderLost_{false};
  // The launch's instruction limit, counted from launchCount_; 0 means no limit.
  uint64_t limit_ = 0;
  uint64_t launchCount_ = 0;     // instructions before the launch's run
  // Breakpoints: source ones by file, instruction ones, data ones.
  std::map<std::string, std::set<uint32_t>> sourceBreaks_;
  // Kept apart from the source breakpoints because the client replaces each kind on its own, and
  // because OnStop names the two differently.
  std::set<uint32_t> instructionBreaks_;
  // Addresses of single half-words; a local variable puts in two neighbours, one for each half of
  // its word.
  std::vector<uint32_t> dataCells_;
  // The same names that initialize offers as on by default, so they hold for a client that never
  // sends its own list.
  std::set<std::string> filters_{"COPY CHECK", "DIV. CHECK", "error stop"};
};

int Server::Serve() {
  for (;;) {
    if (broken_) {
      std::fprintf(stderr, "dravik-cli dap: the client's stream is gone\n");
      return kExitPrepare;
    }
    if (disconnected_) return 0;
    // Built anew on each turn so that revents is 0 when poll is skipped; control then drops
    // straight through to Read.
    pollfd fds[2] = {{stream_.InputFd(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // A message already in the stream's buffer would not make the descriptor readable again, so
    // waiting here could leave it lying until the client sent more.
    if (!stream_.Buffered() && poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "dravik-cli dap: poll: %s\n", std::strerror(errno));
      return kExitPrepare;
    }
    // A stop goes before the client's next message when both are ready; the loop then polls
    // afresh.
    if (fds[1].revents & POLLIN) {
      char byte;
      if (read(wake_[0], &byte, 1) == 1) {
        DebugStopEvent event;
        {
          // The event is copied out under the lock and handled after its release, because OnStop
          // waits for the run's thread and that thread takes this lock to queue.
          std::lock_guard<std::mutex> lock(queueMutex_);
          event = stops_.front();
          stops_.pop_front();
        }
        OnStop(event);
      }
      continue;
    }
    // A hang-up or an error also leads to Read, which turns it into an end of input or a framing
    // error.
    if (!stream_.Buffered() && !(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    std::string body, error;
    const int got = stream_.Read(&body, &error);
    if (got == 0) {
      // The client went without a disconnect: the run ends as at one.
      EndLaunch(false);
      return 0;
    }
    // Once the framing is wrong there is no telling where the next message begins, so the server
    // ends. Bad JSON inside a well-framed message is different: Handle answers it and the loop
    // goes on.
    if (got < 0) {
      EndLaunch(false);
      std::fprintf(stderr, "dravik-cli dap: %s\n", error.c_str());
      return kExitPrepare;
    }
    Handle(body);
  }
}

void Server::Handle(const std::string& text) {
  JsonValue request;
  std::string error;
  // Reset first, so that a message without a readable seq is not answered under the number of the
  // one before.
  requestSeq_ = 0;
  if (!ParseJson(text, &request, &error)) {
    Respond(request, false, "{}", "invalid JSON: " + error);
    return;
  }
  if (request.kind != JsonValue::kObject) {
    Respond(request, false, "{}", "a message must be a JSON object");
    return;
  }
  bool ok = false;
  const JsonValue& seq = Member(request, "seq");
  if (seq.kind == JsonValue::kNumber) requestSeq_ = IntegerText(seq.text, &ok);
  const JsonValue& type = Member(request, "type");
  const JsonValue& command = Member(request, "command");
  if (type.kind != JsonValue::kString || type.text != "request" || command.kind != JsonValue::kString) {
    Respond(request, false, "{}", "not a request: a message needs \"type\": \"request\" and a \"command\"");
    return;
  }
  const JsonValue& args = Member(request, "arguments");
  // Missing arguments are accepted: Member then finds nothing in them, and each argument takes its
  // fallback or is refused by its own reader.
  if (args.kind != JsonValue::kNull && args.kind != JsonValue::kObject) {
    Respond(request, false, "{}", "'arguments' must be an object");
    return;
  }
  try {
    Dispatch(command.text, request, args);
  } catch (const BadArgument& bad) {
    Respond(request, false, "{}", command.text + ": " + bad.message);
  }
}

// The order of the tests matters. Requests that need no launch come first, then the configuration
// requests are refused without one, then unknown commands are turned away before the state
// requests ask for a program. A branch must answer the request and return, or a later one would
// answer it again.
void Server::Dispatch(const std::string& command, const JsonValue& request, const JsonValue& args) {
  if (command == "initialize") {
    initialized_ = true;
    std::vector<std::string> filters;
    for (const char* f : kFilters) filters.push_back(Obj().Str("filter", f).Str("label", f).Bool("default", true).Json());
    Respond(request, true,
            Obj()
                .Bool("supportsConfigurationDoneRequest", true)
                .Bool("supportsSetVariable", true)
                .Bool("supportsEvaluateForHovers", true)
                .Bool("supportsDataBreakpoints", true)
                .Bool("supportsDisassembleRequest", true)
                .Bool("supportsReadMemoryRequest", true)
                .Bool("supportsWriteMemoryRequest", true)
                .Bool("supportsInstructionBreakpoints", true)
                .Bool("supportsSteppingGranularity", true)
                .Bool("supportsTerminateRequest", true)
                .Raw("exceptionBreakpointFilters", Array(filters))
                .Json());
    return;
  }
  if (command == "launch") return Launch(request, args);
  if (command == "disconnect" || command == "terminate") {
    // A terminate that ends a live launch announces it with a terminated event, sent before the
    // response. A disconnect, or a terminate after the program's end, takes the launch down
    // silently.
    if (command == "terminate" && machine_ && !ended_) {
      EndLaunch(true);
    } else {
      EndLaunch(false);
    }
    Respond(request, true);
    if (command == "disconnect") disconnected_ = true;
    return;
  }
  if (command == "threads") {
    // The machine is shown as a single thread with the id 1, the same id that the stopped events
    // carry.
    Respond(request, true, Obj().Raw("threads", Array({Obj().Num("id", 1).Str("name", "IBM 701").Json()})).Json());
    return;
  }
  // These requests act on the launched machine, so they can't be stored for a later launch; Launch
  // clears the breakpoint sets in any case.
  if (!machine_ || ended_) {
    if (command == "setBreakpoints" || command == "setExceptionBreakpoints" ||
        command == "setInstructionBreakpoints" || command == "setDataBreakpoints" ||
        command == "configurationDone") {
      Respond(request, false, "{}", "no program launched");
      return;
    }
  }
  if (command == "setBreakpoints") return SetBreakpoints(request, args);
  if (command == "setExceptionBreakpoints") {
    const JsonValue& list = Member(args, "filters");
    if (list.kind != JsonValue::kArray) throw BadArgument{"'filters' must be a list"};
    // The list replaces the old one whole. A name left out no longer turns its stop into an
    // exception, and OnStop then ends the run instead.
    filters_.clear();
    for (const JsonValue& f : list.items) {
      if (f.kind != JsonValue::kString) throw BadArgument{"'filters' must be a list of names"};
      filters_.insert(f.text);
    }
    Respond(request, true);
    return;
  }
  if (command == "setInstructionBreakpoints") {
    const JsonValue& list = Member(args, "breakpoints");
    if (list.kind != JsonValue::kArray) throw BadArgument{"'breakpoints' must be a list"};
    // The client sends its full list each time, so the old set goes first; an empty list removes
    // them all.
    instructionBreaks_.clear();
    std::vector<std::string> out;
    for (const JsonValue& b : list.items) {
      long long address = -1;
      const bool ok = Reference(StringArg(b, "instructionReference"), &address);
      address += IntArg(b, "offset", 0, -4096, 4096);
      // The range is tested after the offset is added, so only the sum has to lie from 0 to 4095.
      // A bad entry is reported in its own place in the answer and doesn't spoil the others.
      if (!ok || address < 0 || address >= kMemorySize) {
        out.push_back(Obj().Bool("verified", false).Str("message", "not an address from 0 to 4095").Json());
        continue;
      }
      instructionBreaks_.insert(static_cast<uint32_t>(address));
      out.push_back(Obj().Bool("verified", true).Str("instructionReference", std::to_string(address)).Json());
    }
    ApplyDebugPoints();
    Respond(request, true, Obj().Raw("breakpoints", Array(out)).Json());
    return;
  }
  if (command == "dataBreakpointInfo") {
    const std::string name = StringArg(args, "name");
    const long long ref = IntArg(args, "variablesReference", 0, 0, 1LL << 40);
    std::string dataId, error;
    if (ref != 0 && machine_ && Stopped()) {
      // Undoes the numbering made by the scopes request: reference 5 gives frame (5-1)/3 = 1 and
      // scope (5-1)%3 = 1, the second name in its list, Globals.
      const int frame = static_cast<int>((ref - 1) / 3);
      const DebugScope scope = static_cast<DebugScope>((ref - 1) % 3);
      if (scope == DebugScope::kRegisters) {
        error = "a register can't be watched";
      } else {
        for (const DebugVariable& v : session_->Variables(scope, frame)) {
          // The id holds the variable's address, not its name, so setDataBreakpoints can use it
          // later without knowing the frame it was found in.
          if (v.name == name) dataId = "cell:" + std::to_string(v.address);
        }
        if (dataId.empty()) error = "no variable " + name;
      }
    } else {
      std::vector<uint32_t> cells;
      // Outside a scope the name is resolved as debugger words and serves as the id itself;
      // setDataBreakpoints resolves it again.
      if (ResolveWords(DebugPointKind::kWatchpoint, name, map_.get(), &cells, &error)) dataId = name;
    }
    Obj body;
    if (dataId.empty()) {
      // In this protocol a null dataId means that nothing can be watched here, and the description
      // then carries the reason.
      body.Raw("dataId", "null").Str("description", error);
    } else {
      body.Str("dataId", dataId).Str("description", name).Raw("accessTypes", "[\"write\"]");
    }
    Respond(request, true, body.Json());
    return;
  }
  if (command == "setDataBreakpoints") {
    const JsonValue& list = Member(args, "breakpoints");
    if (list.kind != JsonValue::kArray) throw BadArgument{"'breakpoints' must be a list"};
    dataCells_.clear();
    std::vector<std::string> out;
    for (const JsonValue& b : list.items) {
      const std::string id = StringArg(b, "dataId");
      std::string error;
      if (id.rfind("cell:", 0) == 0) {
        bool ok = false;
        const long long cell = IntegerText(id.substr(5), &ok);
        // The cell after it must exist too, as both halves are watched: 4094 is accepted, 4095 is
        // refused.
        if (ok && cell >= 0 && cell + 1 < kMemorySize) {
          // A local's full word: both its halves.
          dataCells_.push_back(static_cast<uint32_t>(cell));
          dataCells_.push_back(static_cast<uint32_t>(cell + 1));
          out.push_back(Obj().Bool("verified", true).Json());
          continue;
        }
        error = "not a cell: " + id;
      } else {
        std::vector<uint32_t> cells;
        if (ResolveWords(DebugPointKind::kWatchpoint, id, map_.get(), &cells, &error)) {
          for (uint32_t cell : cells) dataCells_.push_back(cell);
          out.push_back(Obj().Bool("verified", true).Json());
          continue;
        }
      }
      out.push_back(Obj().Bool("verified", false).Str("message", error).Json());
    }
    ApplyDebugPoints();
    Respond(request, true, Obj().Raw("breakpoints", Array(out)).Json());
    return;
  }
  if (command == "configurationDone") {
    // Answered before the run begins, so the response can't come after output or a stop of that
    // run.
    Respond(request, true);
    if (configured_) return;
    configured_ = true;
    // No run is started: Launch has left the program loaded and ready, so the event alone shows it
    // as stopped, and the client can inspect it at once.
    if (stopOnEntry_) {
      FlushLog();
      Event("stopped", Obj().Str("reason", "entry").Num("threadId", 1).Bool("allThreadsStopped", true)
                           .Num("instructions", static_cast<long long>(session_->Executed() - launchCount_)).Json());
    } else {
      BeginRun(DebugRun::kContinue);
    }
    return;
  }
  if (command == "continue") return StartRun(request, DebugRun::kContinue);
  if (command == "next" || command == "stepIn" || command == "stepOut") {
    const std::string granularity = StringArg(args, "granularity", "statement");
    DebugRun kind = command == "next" ? DebugRun::kNext : command == "stepIn" ? DebugRun::kStepIn : DebugRun::kStepOut;
    // By instruction, next and stepIn become the same single step; stepOut has no such form and
    // keeps its own kind.
    if (granularity == "instruction" && command != "stepOut") kind = DebugRun::kInstruction;
    return StartRun(request, kind);
  }
  if (command == "pause") {
    // The answer only confirms the request. The stop itself is reported later, when the run's
    // thread has queued it and OnStop handles it.
    Respond(request, true);
    if (session_ && !ended_) session_->Pause();
    return;
  }
  // Unknown commands are sorted out before the test for a launch, so they get the answer that they
  // are unsupported even when no program is there.
  static const std::set<std::string> kStateRequests = {
      "stackTrace", "scopes", "variables", "setVariable", "evaluate", "disassemble", "readMemory", "writeMemory"};
  if (!kStateRequests.count(command)) {
    Respond(request, false, "{}", "dravik-cli dap does not support the request '" + command + "'");
    return;
  }
  if (!machine_ || ended_) {
    Respond(request, false, "{}", command + ": no program is being debugged");
    return;
  }
  if (command == "stackTrace") {
    if (!Stopped()) return Respond(request, false, "{}", "the machine is running");
    const std::vector<DebugFrame> frames = session_->Frames();
    const long long start = IntArg(args, "startFrame", 0, 0, 1 << 20);
    const long long levels = IntArg(args, "levels", 0, 0, 1 << 20);
    std::vector<std::string> out;
    for (size_t i = static_cast<size_t>(start); i < frames.size(); ++i) {
      // A levels of 0 means no bound. With ten frames, startFrame 2 and levels 3 give the indexes
      // 2 to 4; totalFrames still says 10, so the client knows there are more.
      if (levels > 0 && static_cast<long long>(out.size()) >= levels) break;
      const DebugFrame& f = frames[i];
      Obj frame;
      frame.Num("id", static_cast<long long>(i) + 1).Str("name", f.name).Num("line", f.line).Num("column", f.line ? 1 : 0);
      if (!f.path.empty()) frame.Raw("source", Obj().Str("name", BaseName(f.path)).Str("path", RealPath(f.path)).Json());
      // Plain decimal, a form that Reference reads back when the client returns it for memory or
      // disassembly.
      frame.Str("instructionPointerReference", std::to_string(f.address));
      out.push_back(frame.Json());
    }
    Respond(request, true,
            Obj().Raw("stackFrames", Array(out)).Num("totalFrames", static_cast<long long>(frames.size())).Json());
    return;
  }
  if (command == "scopes") {
    // Without a frameId the innermost index, 0, is meant.
    const long long frame = IntArg(args, "frameId", 1, 1, 1 << 20) - 1;
    std::vector<std::string> out;
    // This order is the encoding: the position in the list is cast to DebugScope when a reference
    // comes back, so it has to agree with that enumeration.
    const char* names[] = {"Locals", "Globals", "Registers"};
    for (int k = 0; k < 3; ++k) {
      // Three numbers to a frame, starting at 1 because 0 tells a client that there is nothing to
      // expand: frame 0 has 1 to 3, frame 1 has 4 to 6.
      out.push_back(Obj().Str("name", names[k]).Num("variablesReference", frame * 3 + k + 1)
                        .Bool("expensive", false).Str("presentationHint", k == 2 ? "registers" : k == 0 ? "locals" : "globals")
                        .Json());
    }
    Respond(request, true, Obj().Raw("scopes", Array(out)).Json());
    return;
  }
  if (command == "variables") {
    if (!Stopped()) return Respond(request, false, "{}", "the machine is running");
    const long long ref = IntArg(args, "variablesReference", 1, 1, 1LL << 40);
    const int frame = static_cast<int>((ref - 1) / 3);
    const DebugScope scope = static_cast<DebugScope>((ref - 1) % 3);
    std::vector<std::string> out;
    for (const DebugVariable& v : session_->Variables(scope, frame)) {
      Obj o;
      o.Str("name", v.name).Str("value", v.value).Num("variablesReference", 0);
      // Registers have no place in the memory, so they get no memory reference.
      if (scope != DebugScope::kRegisters) o.Str("memoryReference", std::to_string(v.address));
      out.push_back(o.Json());
    }
    Respond(request, true, Obj().Raw("variables", Array(out)).Json());
    return;
  }
  if (command == "setVariable") {
    if (!Stopped()) return Respond(request, false, "{}", "the machine is running");
    const long long ref = IntArg(args, "variablesReference", 1, 1, 1LL << 40);
    std::string shown;
    // SetVariable gives back the reason for a refusal, empty when it worked, and puts the new
    // value as it is to be displayed into shown.
    const std::string why = session_->SetVariable(static_cast<DebugScope>((ref - 1) % 3), static_cast<int>((ref - 1) / 3),
                                                  StringArg(args, "name"), StringArg(args, "value"), &shown);
    if (!why.empty()) return Respond(request, false, "{}", why);
    Respond(request, true, Obj().Str("value", shown).Num("variablesReference", 0).Json());
    return;
  }
  if (command == "evaluate") {
    const std::string expression = StringArg(args, "expression");
    const int frame = static_cast<int>(IntArg(args, "frameId", 1, 1, 1 << 20) - 1);
    // Answered ahead of the Stopped() test, so the count can be asked for while the program runs.
    // It starts from the launch, not from the machine's own total.
    if (expression == "$instructions") {
      Respond(request, true, Obj().Str("result", std::to_string(session_->Executed() - launchCount_))
                                 .Num("variablesReference", 0).Json());
      return;
    }
    if (!Stopped()) return Respond(request, false, "{}", "the machine is running");
    std::string error;
    const std::string value = session_->Evaluate(expression, frame, &error);
    // An empty value is how Evaluate signals failure; the reason is then in error.
    if (value.empty()) return Respond(request, false, "{}", error);
    Respond(request, true, Obj().Str("result", value).Num("variablesReference", 0).Json());
    return;
  }
  if (command == "disassemble") {
    long long base = 0;
    if (!Reference(StringArg(args, "memoryReference"), &base)) throw BadArgument{"'memoryReference' must be an address"};
    // The byte offset counts four bytes to a half-word, the instruction offset counts half-words
    // directly. Reference 100 with offset 8 and instructionOffset -5 starts at 100 + 2 - 5 = 97.
    base += IntArg(args, "offset", 0, -(1LL << 30), 1LL << 30) / 4;
    base += IntArg(args, "instructionOffset", 0, -(1LL << 30), 1LL << 30);
    const long long count = IntArg(args, "instructionCount", 0, 0, 1 << 16);
    std::vector<std::string> out;
    // Held for the whole listing, because this request is also served while the program runs.
    MachineAccess access(*machine_);
    std::string lastLocation;
    for (long long a = base; a < base + count; ++a) {
      Obj o;
      // Addresses outside the memory still fill their places, so the answer has exactly the number
      // of entries asked for: from -2 with a count of 4 come two invalid ones, then 0 and 1.
      if (a < 0 || a >= kMemorySize) {
        o.Str("address", std::to_string(a)).Str("instruction", "").Str("presentationHint", "invalid");
        out.push_back(o.Json());
        continue;
      }
      const uint32_t hword = machine_->memory[a] & kHwordMask;
      char bytes[16];
      // Six octal digits show the 18 bits of a half-word.
      std::snprintf(bytes, sizeof bytes, "%06o", hword);
      o.Str("address", std::to_string(a)).Str("instructionBytes", bytes);
      o.Str("instruction", std::string(HwordSign(hword) ? "-" : "+") + InstructionName(hword) + " " +
                               std::to_string(HwordAddress(hword)));
      if (map_) {
        const std::string label = map_->LabelAt(static_cast<uint32_t>(a));
        if (!label.empty()) o.Str("symbol", label);
        const SourceMapHword& h = map_->hwords[static_cast<size_t>(a)];
        if (h.file >= 0) {
          // Where the map knows a PL/0 line for the half-word, that line and file are given in
          // place of the ones recorded for the half-word itself.
          const bool pl0 = h.pl0Line > 0 && map_->pl0File >= 0;
          const std::string& path = map_->files[static_cast<size_t>(pl0 ? map_->pl0File : h.file)].path;
          // The file is sent only when it differs from the last one given; in this protocol an
          // instruction without a location belongs to the previous one's.
          if (path != lastLocation) o.Raw("location", Obj().Str("name", BaseName(path)).Str("path", RealPath(path)).Json());
          lastLocation = path;
          o.Num("line", pl0 ? h.pl0Line : h.line);
        }
      }
      out.push_back(o.Json());
    }
    Respond(request, true, Obj().Raw("instructions", Array(out)).Json());
    return;
  }
  if (command == "readMemory" || command == "writeMemory") {
    long long base = 0;
    if (!Reference(StringArg(args, "memoryReference"), &base)) throw BadArgument{"'memoryReference' must be an address"};
    const long long offset = IntArg(args, "offset", 0, -(1LL << 20), 1LL << 20);
    // A half-word travels as four bytes, so an offset inside one can't be served. The division by
    // 4 below is therefore exact, for negative offsets too.
    if (offset % 4 != 0) return Respond(request, false, "{}", "memory goes by half-words: 'offset' must be a multiple of 4");
    const long long first = base + offset / 4;
    MachineAccess access(*machine_);
    if (command == "readMemory") {
      const long long count = IntArg(args, "count", 0, 0, 4 * kMemorySize * 2);
      std::string bytes;
      long long a = first;
      long long unreadable = 0;
      if (a < 0) {
        // Half-words before address 0 are skipped, but no more than were asked for. Starting at -3
        // with a count of 20, that is min(5, 3) = 3, and reading begins at 0.
        unreadable = std::min(count / 4, -a);
        a += unreadable;
      }
      const long long begin = a;
      for (; (a - first) * 4 < count && a < kMemorySize; ++a) {
        const uint32_t v = machine_->memory[a] & kHwordMask;
        // The lowest byte goes first: the value 0x12345 is sent as 45 23 01 00. writeMemory puts
        // the bytes together in the same order.
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>((v >> (8 * b)) & 0xff));
      }
      // The loop reads whole half-words, so a count that is no multiple of 4 leaves a surplus: 6
      // bytes read two half-words, 8 bytes, and are cut back to 6.
      if (static_cast<long long>(bytes.size()) > count - unreadable * 4) bytes.resize(static_cast<size_t>(count - unreadable * 4));
      Obj o;
      o.Str("address", std::to_string(begin)).Str("data", Base64Encode(bytes));
      if (unreadable) o.Num("unreadableBytes", unreadable * 4);
      Respond(request, true, o.Json());
      return;
    }
    std::string bytes;
    if (!Base64Decode(StringArg(args, "data"), &bytes)) throw BadArgument{"'data' must be base64"};
    if (bytes.size() % 4 != 0) return Respond(request, false, "{}", "memory goes by half-words: 4 bytes each");
    // Size, range and values are all checked before the first half-word is stored, so a refused
    // request leaves the memory as it was.
    if (first < 0 || first + static_cast<long long>(bytes.size() / 4) > kMemorySize) {
      return Respond(request, false, "{}", "outside the memory (half-words 0 to 4095)");
    }
    std::vector<uint32_t> words;
    for (size_t i = 0; i < bytes.size(); i += 4) {
      uint32_t v = 0;
      for (int b = 0; b < 4; ++b) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + b])) << (8 * b);
      // The bytes FF FF 03 00 make 0x3FFFF, the largest half-word; FF FF 04 00 would need a
      // nineteenth bit and is refused.
      if (v > kHwordMask) {
        return Respond(request, false, "{}", "half-word " + std::to_string(first + i / 4) + ": more than 18 bits");
      }
      words.push_back(v);
    }
    if (!Stopped()) return Respond(request, false, "{}", "the machine is running");
    for (size_t i = 0; i < words.size(); ++i) machine_->memory[first + static_cast<long long>(i)] = words[i];
    Respond(request, true, Obj().Num("bytesWritten", static_cast<long long>(bytes.size())).Json());
    // Tells the client which memory has changed, so that its other views of it can be read again.
    Event("memory", Obj().Str("memoryReference", std::to_string(first)).Num("offset", 0)
                        .Num("count", static_cast<long long>(bytes.size())).Json());
    return;
  }
  Respond(request, false, "{}", "dravik-cli dap does not support the request '" + command + "'");
}

// The arguments are read and the machine is built in local variables, and machine_ is set only
// when the program has been loaded. A refusal on the way thus leaves no half-made launch behind.
void Server::Launch(const JsonValue& request, const JsonValue& args) {
  if (machine_ && !ended_) return Respond(request, false, "{}", "a program is already launched");
  // After its end a launch keeps its machine until now; this clears it away before a new one is
  // built.
  EndLaunch(false);
  RunOptions options;
  options.program = StringArg(args, "program");
  if (options.program.empty()) throw BadArgument{"'program' must name a .a, .txt, .pl0, .deck or .dravik file"};
  // A .dravik file is resumed, not loaded as a program, so the name moves to resumePath and
  // program stays empty.
  if (EndsWith(options.program, ".dravik")) {
    options.resumePath = options.program;
    options.program.clear();
  }
  options.media = StringArg(args, "media");
  options.direct = BoolArg(args, "direct");
  options.paced = BoolArg(args, "paced");
  stopOnEntry_ = BoolArg(args, "stopOnEntry");
  limit_ = static_cast<uint64_t>(IntArg(args, "maxInstructions", 0, 0, 1LL << 62));
  const JsonValue& sense = Member(args, "sense");
  if (sense.kind != JsonValue::kNull) {
    if (sense.kind != JsonValue::kArray) throw BadArgument{"'sense' must be a list of sense switches 1 to 6"};
    for (const JsonValue& s : sense.items) {
      bool ok = false;
      const long long n = s.kind == JsonValue::kNumber ? IntegerText(s.text, &ok) : 0;
      if (!ok || n < 1 || n > 6) throw BadArgument{"'sense' must be a list of sense switches 1 to 6"};
      options.sense.push_back(static_cast<int>(n));
    }
  }
  const JsonValue& scratch = Member(args, "scratch");
  if (scratch.kind != JsonValue::kNull) {
    if (scratch.kind != JsonValue::kArray) throw BadArgument{"'scratch' must be a list of tape units 1 to 4"};
    for (const JsonValue& s : scratch.items) {
      bool ok = false;
      const long long n = s.kind == JsonValue::kNumber ? IntegerText(s.text, &ok) : 0;
      if (!ok || n < 1 || n > 4) throw BadArgument{"'scratch' must be a list of tape units 1 to 4"};
      options.scratch.push_back(static_cast<int>(n));
    }
  }
  const JsonValue& tapes = Member(args, "tapes");
  if (tapes.kind != JsonValue::kNull) {
    if (tapes.kind != JsonValue::kObject) throw BadArgument{"'tapes' must map tape units 1 to 4 to files"};
    for (const JsonMember& t : tapes.members) {
      bool ok = false;
      // The units are the member names of a JSON object and so arrive as text: {"2": "out.tape"}
      // puts that file on unit 2.
      const long long n = IntegerText(t.name, &ok);
      if (!ok || n < 1 || n > 4 || t.value.kind != JsonValue::kString) {
        throw BadArgument{"'tapes' must map tape units 1 to 4 to files"};
      }
      options.tapes.emplace_back(static_cast<int>(n), t.value.text);
    }
  }
  const std::string load = StringArg(args, "load", "card");
  if (load == "card") options.load = 0;
  else if (load == "tape") options.load = 1;
  else if (load == "drum") options.load = 2;
  else throw BadArgument{"'load' must be \"card\", \"tape\" or \"drum\""};

  // The machine as `dravik-cli run` sets it up.
  const DataFolders data = FindDataFolders();
  options.library = data.runtime.empty() ? AsmDefaultLibraryFolder() : data.runtime;
  options.pl0Folder = DefaultPl0Folder();
  if (!data.examples.empty()) options.neverWritten.push_back(data.examples);
  const std::string media = options.media.empty() ? DefaultMediaFolder() : options.media;
  std::vector<std::string> operands;
  if (!options.program.empty()) operands.push_back(options.program);
  // Asked before any folder is made or unit attached, so a refusal here has touched nothing.
  if (std::string why = CheckOutputs(options, "run", operands, media); !why.empty()) {
    return Respond(request, false, "{}", why);
  }
  auto machine = std::make_unique<Machine>();
  AttachUnits(*machine, DefaultMediaFolder());
  if (!options.media.empty()) {
    if (!MakeFolders(options.media)) return Respond(request, false, "{}", "Can't create folder: " + options.media);
    UnitsOf(*machine).SetMediaFolder(options.media);
  }
  std::string error;
  // The claim comes after the folder has been chosen, as it is the folder in use that has to be
  // claimed.
  if (!UnitsOf(*machine).ClaimMediaFolder("dravik-cli", &error)) return Respond(request, false, "{}", "dravik-cli: " + error);
  SetPaced(*machine, options.paced);
  std::vector<FileId> sources;
  std::shared_ptr<SourceMap> map;
  if (std::string why = PrepareProgram(*machine, options, &sources, &map); !why.empty()) {
    // The log is sent by hand here and in the next refusal: the flush hook is not yet installed,
    // and FlushLog looks at machine_, which is still empty. The text has to go out before the
    // local machine is destroyed.
    Output("console", machine->log.Take());
    return Respond(request, false, "{}", why);
  }
  if (std::string why = LoadAndReady(*machine, options); !why.empty()) {
    Output("console", machine->log.Take());
    return Respond(request, false, "{}", why);
  }
  machine_ = std::move(machine);
  Machine& m = *machine_;
  outputs_ = std::make_unique<Outputs>();
  // The hook holds a pointer to this server, so EndLaunch takes it out before the machine goes.
  m.log.SetFlushHook([this] { FlushLog(); });
  UnitsOf(m).onPrintedLine = [this](const std::string& line72) {
    // Trailing blanks of the printed line are dropped; a line of blanks only becomes a bare
    // newline, so the paper's spacing is kept.
    const size_t end = line72.find_last_not_of(' ');
    Output("stdout", (end == std::string::npos ? std::string() : line72.substr(0, end + 1)) + "\n");
  };
  mediaFolderLost_ = false;
  UnitsOf(m).onMediaFolderError = [this](const std::string&) { mediaFolderLost_ = true; };
  map_ = map;
  if (map_) SetAddressNames(m, map_);
  session_ = std::make_unique<DebugSession>(m);
  session_->SetProgram(map_);
  options_ = options;
  configured_ = false;
  ended_ = false;
  machineStopped_ = false;
  // Nothing carries over from an earlier launch; the client sends its breakpoints and filters
  // again after the initialized event.
  sourceBreaks_.clear();
  instructionBreaks_.clear();
  dataCells_.clear();
  filters_ = {"COPY CHECK", "DIV. CHECK", "error stop"};
  // Taken after loading, so instructions executed before this point, in loading or in a resumed
  // state, count neither towards the limit nor in the numbers shown.
  launchCount_ = InstructionsExecuted(m);
  ApplyDebugPoints();
  FlushLog();
  Respond(request, true);
  // Sent only now because the configuration requests it invites are refused while no program is
  // launched. The run waits for configurationDone.
  Event("initialized");
}

void Server::SetBreakpoints(const JsonValue& request, const JsonValue& args) {
  const JsonValue& source = Member(args, "source");
  const std::string path = StringArg(source, "path");
  const JsonValue& list = Member(args, "breakpoints");
  std::vector<long long> lines;
  if (list.kind == JsonValue::kArray) {
    // An absent line becomes 0, while one outside the range is refused. That happens before the
    // file's old breakpoints are cleared, so they survive a bad request.
    for (const JsonValue& b : list.items) lines.push_back(IntArg(b, "line", 0, 1, 1 << 24));
  } else if (Member(args, "lines").kind == JsonValue::kArray) {
    for (const JsonValue& l : Member(args, "lines").items) {
      bool ok = false;
      lines.push_back(l.kind == JsonValue::kNumber ? IntegerText(l.text, &ok) : 0);
    }
  }
  // The map knows its files by base name (FILE:LINE), as the operator's
  // breakpoint words do.
  const std::string name = BaseName(path.empty() ? StringArg(source, "name") : path);
  // One set for each base name, so files of the same name in different folders share it. Clearing
  // it first makes the request a replacement, and an empty list removes the file's breakpoints.
  std::set<uint32_t>& set = sourceBreaks_[name];
  set.clear();
  int lastLine = 0;
  if (map_) {
    // Finds the highest line the map holds for this file, the bound for the search further down.
    for (const auto& [key, text] : map_->texts) {
      if (key.first >= 0 && static_cast<size_t>(key.first) < map_->files.size() &&
          map_->files[static_cast<size_t>(key.first)].name == name) {
        lastLine = std::max(lastLine, key.second);
      }
    }
  }
  std::vector<std::string> out;
  int id = 0;
  for (long long line : lines) {
    Obj o;
    o.Num("id", ++id);
    uint32_t address = 0;
    std::string error;
    long long at = line;
    bool found = false;
    if (map_) {
      // A line without code moves forward to the next one that has some: asked for 10 with code
      // first at 12, it lands on 12. Taking the larger of the two bounds makes sure that a
      // requested line past the last known one is still tried once.
      for (; at <= std::max<long long>(line, lastLine); ++at) {
        std::vector<uint32_t> addresses;
        if (ResolveWords(DebugPointKind::kBreakpoint, name + ":" + std::to_string(at), map_.get(), &addresses,
                         &error)) {
          address = addresses[0];
          found = true;
          break;
        }
      }
    } else {
      error = "the program has no source map";
    }
    if (!found) {
      o.Bool("verified", false).Num("line", line).Str("message", name + ":" + std::to_string(line) + " made no code");
    } else {
      // Two lines may lead to the same address; the set holds it once, and both are reported as
      // verified.
      set.insert(address);
      o.Bool("verified", true).Num("line", at).Str("instructionReference", std::to_string(address));
      if (!path.empty()) o.Raw("source", Obj().Str("name", name).Str("path", path).Json());
      if (at != line) o.Str("message", "line " + std::to_string(line) + " made no code: moved to line " + std::to_string(at));
    }
    out.push_back(o.Json());
  }
  ApplyDebugPoints();
  Respond(request, true, Obj().Raw("breakpoints", Array(out)).Json());
}

// Sets the machine's points up anew from all the lists instead of changing single ones. An address
// can be both a source and an instruction breakpoint, so removing it for one kind alone could take
// it from the other.
void Server::ApplyDebugPoints() {
  if (!machine_) return;
  Machine& m = *machine_;
  // Breakpoint requests are accepted during a run as well, so the whole exchange is made under one
  // access.
  MachineAccess access(m);
  ClearBreakpoints(m);
  // No watch holds while the run-time library's loader fills memory.
  SetLoaderEnd(m, static_cast<uint32_t>(std::max(0, LoaderHandOver(map_.get()))));
  for (const auto& [file, addresses] : sourceBreaks_) {
    for (uint32_t a : addresses) SetBreakpoint(m, a);
  }
  for (uint32_t a : instructionBreaks_) SetBreakpoint(m, a);
  for (uint32_t cell : dataCells_) SetWatchpoint(m, cell);
}

// The response goes out before BeginRun, which may itself end the program and send exited and
// terminated, or start a run that stops at once.
void Server::StartRun(const JsonValue& request, DebugRun kind) {
  if (!session_ || ended_) return Respond(request, false, "{}", "no program is being debugged");
  if (session_->Running()) return Respond(request, false, "{}", "the machine is running");
  Respond(request, true, kind == DebugRun::kContinue ? Obj().Bool("allThreadsContinued", true).Json() : "{}");
  BeginRun(kind);
}

void Server::BeginRun(DebugRun kind) {
  if (machineStopped_) {
    // The 701 stopped by itself (a check shown as an exception): the run
    // is over.
    Finish();
    return;
  }
  uint64_t remaining = 0;
  if (limit_ != 0) {
    const uint64_t used = session_->Executed() - launchCount_;
    // Passing on a remainder of 0 would mean a run without limit, so a used-up limit ends the
    // program here. With a limit of 1000 and 400 used, 600 remain.
    if (used >= limit_) return Finish();
    remaining = limit_ - used;
  }
  // The callback only queues the stop and wakes the main thread. It must not handle the stop
  // itself, as OnStop joins the run that is calling it.
  session_->Start(kind, remaining, [this](const DebugStopEvent& event) {
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      stops_.push_back(event);
    }
    const char byte = 1;
    if (write(wake_[1], &byte, 1) != 1) broken_ = true;
  });
}

void Server::OnStop(const DebugStopEvent& event) {
  // EndLaunch pauses a run, and the stop from that may still be in the queue when the launch is
  // gone; it is dropped here.
  if (!session_ || ended_) return;
  // From here on the run's work is over, and the machine can be read and its log flushed without
  // it.
  session_->Join();
  Machine& m = *machine_;
  FlushLog();
  std::string reason, text;
  switch (event.reason) {
    case DebugStopReason::kStep: reason = "step"; break;
    case DebugStopReason::kPause: reason = "pause"; break;
    case DebugStopReason::kWatchpoint: reason = "data breakpoint"; break;
    case DebugStopReason::kBreakpoint:
      // An address set in both ways is reported as a plain breakpoint; the instruction kind is
      // named only when no source file has it.
      reason = instructionBreaks_.count(event.address) ? "instruction breakpoint" : "breakpoint";
      for (const auto& [file, addresses] : sourceBreaks_) {
        if (addresses.count(event.address)) reason = "breakpoint";
      }
      break;
    case DebugStopReason::kLimit: Finish(); return;
    case DebugStopReason::kMachineStop: {
      bool copy, divide;
      {
        MachineAccess access(m);
        copy = m.copyCheck;
        divide = m.divideCheck;
      }
      // The first condition that holds and has its filter on gives the text. With both checks lit
      // and COPY CHECK switched off, the stop is shown as DIV. CHECK.
      if (copy && filters_.count("COPY CHECK")) text = "COPY CHECK";
      else if (divide && filters_.count("DIV. CHECK")) text = "DIV. CHECK";
      else if (ErrorStopReached(m) && filters_.count("error stop")) text = "error stop";
      // A stop of the machine that no chosen filter covers is the program's ordinary end, so no
      // stopped event is sent.
      if (text.empty()) return Finish();
      reason = "exception";
      // The client can still look at the machine as it stands; the next continue or step goes to
      // Finish instead of running on.
      machineStopped_ = true;
      break;
    }
  }
  Obj body;
  body.Str("reason", reason).Num("threadId", 1).Bool("allThreadsStopped", true)
      .Num("instructions", static_cast<long long>(session_->Executed() - launchCount_));
  if (!text.empty()) body.Str("text", text).Str("description", text);
  Event("stopped", body.Json());
}

void Server::Finish() {
  // Safe to reach more than once: the exit status and the closing events are sent for the first
  // call only.
  if (!machine_ || ended_) return;
  session_->Join();
  Machine& m = *machine_;
  // The end of the launch is the end of the machine's work: what a last
  // debugger's stop (the limit) left half made is put out.
  FinishUnitWork(m);
  // Closing comes before the status is worked out, so that the questions about lost output below
  // are asked when the units have done their last writing.
  UnitsOf(m).CloseAll();
  FlushLog();
  // The limit counts from the launch as `run --max-instructions` does.
  int status = RunEndStatus(m, false, mediaFolderLost_);
  if (status == kExitDebugStop) status = kExitStopped;
  if (limit_ != 0 && session_->Executed() - launchCount_ >= limit_) status = kExitLimit;
  if (outputs_->AnyLost(m)) status = kExitLost;
  // Set before the events go out. The machine stays in place until EndLaunch, but state requests
  // and new runs are refused from now on.
  ended_ = true;
  Event("exited", Obj().Num("exitCode", status).Json());
  Event("terminated");
}

// Also right for a launch that Finish has already ended: the units are then left alone and only
// the objects are taken down. Without a machine it does nothing.
void Server::EndLaunch(bool announce) {
  if (!machine_) return;
  if (session_) {
    // The pause asks a run to stop, and the join waits until it has; only then may the units and
    // the machine be touched.
    session_->Pause();
    session_->Join();
  }
  if (!ended_) {
    // The machine's work ends here: a half-printed line, a half-punched
    // card or an open tape record left by the last stop is put out whole.
    FinishUnitWork(*machine_);
    UnitsOf(*machine_).CloseAll();
    FlushLog();
    ended_ = true;
    // No exited event is sent on this path, since the program was cut off and has no exit status
    // of its own.
    if (announce) Event("terminated");
  }
  machine_->log.SetFlushHook(nullptr);
  // The session was made on this machine, so it goes first.
  session_.reset();
  machine_.reset();
}

}  // namespace

// --- framing -----------------------------------------------------------------------

bool DapStream::Fill() {
  // The end of input is remembered, and a read error counts as one, so later calls return false
  // without reading again.
  if (eof_) return false;
  char chunk[65536];
  for (;;) {
    const ssize_t n = read(in_, chunk, sizeof chunk);
    if (n > 0) {
      buffer_.append(chunk, static_cast<size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    eof_ = true;
    return false;
  }
}

// Takes one framed message from the stream: 1 with the body, 0 when the input ends between
// messages, -1 with *error for broken framing. It blocks until a whole message is there.
int DapStream::Read(std::string* body, std::string* error) {
  size_t end;
  while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    // Tested only while the blank line is still missing, which keeps input without any header end
    // from growing the buffer on and on.
    if (buffer_.size() > 8192) {
      *error = "a message header longer than 8192 bytes";
      return -1;
    }
    if (!Fill()) {
      // Nothing left over means that the client closed between two messages, an orderly end;
      // leftover bytes mean that a header was cut short.
      if (buffer_.empty()) return 0;
      *error = "the input ended inside a message header";
      return -1;
    }
  }
  long long length = -1;
  size_t at = 0;
  while (at < end) {
    size_t eol = buffer_.find("\r\n", at);
    if (eol == std::string::npos || eol > end) eol = end;
    const std::string line = buffer_.substr(at, eol - at);
    const size_t colon = line.find(':');
    if (colon == std::string::npos) {
      *error = "a malformed message header line";
      return -1;
    }
    // Other headers are passed over once they are seen to have a colon. If the length is given
    // twice, the last one counts.
    if (line.substr(0, colon) == "Content-Length") {
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value[0] == ' ') value.erase(0, 1);
      bool ok = false;
      length = IntegerText(value, &ok);
      // Checked before the body is collected, so a length beyond kMaxMessage is refused without
      // buffering that much.
      if (!ok || length < 0 || static_cast<size_t>(length) > kMaxMessage) {
        *error = "a bad Content-Length: " + value;
        return -1;
      }
    }
    at = eol + 2;
  }
  if (length < 0) {
    *error = "a message header without Content-Length";
    return -1;
  }
  // Four bytes more than the header's end, to drop the blank line's "\r\n\r\n" as well; the buffer
  // then begins with the body.
  buffer_.erase(0, end + 4);
  while (buffer_.size() < static_cast<size_t>(length)) {
    if (!Fill()) {
      *error = "the input ended inside a message";
      return -1;
    }
  }
  *body = buffer_.substr(0, static_cast<size_t>(length));
  // Only this body is removed. One read can bring in several messages, and the rest stays buffered
  // for the next call, which is why Serve looks at the buffer before it polls.
  buffer_.erase(0, static_cast<size_t>(length));
  return 1;
}

// The length counts the bytes of the body, not its characters. There is no lock here; the server
// calls this with writeMutex_ held.
bool DapStream::Write(const std::string& body) {
  const std::string message = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  size_t done = 0;
  while (done < message.size()) {
    const ssize_t n = write(out_, message.data() + done, message.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A pipe or socket may take only part of the message, so the loop goes on from where the last
    // write ended.
    done += static_cast<size_t>(n);
  }
  return true;
}

// Without --port it serves a single client on standard input and output and returns its status.
// With a port it serves one client after another and returns only when setting up or accepting
// fails.
int DapCommand(int argc, char** argv, int first) {
  long long port = -1;
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    // A --port at the end without a number after it fails this test and is reported as an unknown
    // option.
    if (arg == "--port" && i + 1 < argc) {
      bool ok = false;
      port = IntegerText(argv[++i], &ok);
      if (!ok || port < 1 || port > 65535) {
        std::fprintf(stderr, "dravik-cli: --port takes a port number from 1 to 65535\n");
        return kExitPrepare;
      }
    } else {
      std::fprintf(stderr, "dravik-cli: dap: unknown option %s\n", arg.c_str());
      return kExitPrepare;
    }
  }
  if (port < 0) {
    // Standard output belongs to the protocol here, so the server's own messages have to go to
    // stderr; any other text would break the framing.
    DapStream stream(0, 1);
    Server server(stream);
    return server.Serve();
  }
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) {
    std::fprintf(stderr, "dravik-cli: dap: socket: %s\n", std::strerror(errno));
    return kExitPrepare;
  }
  const int yes = 1;
  // Lets a restarted server take the port again while connections of the last one are still in
  // their closing wait.
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  // Bound to the loopback address, so only programs on this computer can connect.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0) {
    std::fprintf(stderr, "dravik-cli: dap: can't listen on 127.0.0.1:%lld (%s)\n", port, std::strerror(errno));
    close(listener);
    return kExitPrepare;
  }
  std::fprintf(stderr, "dravik-cli: dap: listening on 127.0.0.1:%lld\n", port);
  // One client at a time, each with its own launch.
  for (;;) {
    const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      // An interrupted call, or a client that gave up before it was accepted, is no reason to stop
      // listening.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      std::fprintf(stderr, "dravik-cli: dap: accept: %s\n", std::strerror(errno));
      close(listener);
      return kExitPrepare;
    }
    {
      // The inner block makes the server's destructor run before the socket closes: it ends the
      // launch, and the last output can still be sent to this client.
      DapStream stream(client, client);
      Server server(stream);
      // The result is not used, so a client whose stream breaks doesn't keep the next one from
      // being served.
      server.Serve();
    }
    close(client);
  }
}
