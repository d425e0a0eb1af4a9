// dravik-cli asm, pl0, dump and punch.
#include "cli/commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/units.h"
#include "tools/decks.h"
#include "tools/listing.h"
#include "tools/operator_desk.h"
#include "tools/pl0.h"

// Carries out the preparation commands: each runs one tool step, passes its messages to the
// machine's log, and turns the result into an exit status. Failures go through `Outputs::Failure`,
// whose value is returned as the status; the asm, pl0 and punch commands otherwise flush the log
// at their end and return `kExitStopped`. The compile, assemble and map helpers only hand back
// results or messages, so their callers decide how to report them.
bool CompileProgram(Machine& m, const RunOptions& options, const std::string& source,
                    std::string* outA, std::string* error, std::string* text) {
  const DeskResult compiled = CompileToOutA(m, source, Pl0Folders{options.pl0Folder, options.neverWritten});
  // `rfind` from position 0 can match only at the start: "Compile Error: x" loses its 15
  // characters and becomes "x", while a message without that prefix is kept whole.
  if (!compiled.ok) {
    // The desk's message begins "Compile Error: ", which the callers add.
    *error = compiled.error.substr(compiled.error.rfind("Compile Error: ", 0) == 0 ? 15 : 0);
    return false;
  }
  *outA = compiled.path;
  if (text) *text = compiled.compiledText;
  m.log.Debug("Compiled OK\n");
  return true;
}

std::string WriteMapFile(const SourceMap& map, const std::vector<FileId>& sources,
                         const RunOptions& options) {
  if (options.mapPath.empty()) return "";
  std::string error;
  if (!WriteSourceMap(map, options.mapPath, sources, &error)) return "dravik-cli: " + error;
  return "";
}

AsmResult AssembleProgram(Machine& m, const std::string& source, const std::string& library,
                          const std::string* text) {
  AsmResult assembled = AssembleSource(source, AsmOptions{library, text});
  m.log.Trace("%s", assembled.labels.c_str());
  m.log.Debug("%s", assembled.diagnostics.c_str());
  return assembled;
}

int AssembleCommand(Machine& m, Outputs& out, const RunOptions& options, const std::string& source,
                    const std::string& deck) {
  const AsmResult assembled = AssembleProgram(m, source, options.library);
  // The log may begin once it is known to be none of the files read.
  const std::string media = UnitsOf(m).MediaFolder();
  // This has to follow the assembly, which yields the list of sources read, and precede the deck,
  // map and listing, so that a refusal comes before any of them is written.
  if (std::string why = CheckOutputsAgainstSources(options, "asm", {source, deck}, media, assembled.sources);
      !why.empty()) {
    return out.Failure(m.log, why);
  }
  out.ReleaseLog(m.log);
  std::string error = assembled.error;
  // The `||` skips the deck when assembly failed, leaving `error` with the assembler's message;
  // otherwise a failed write supplies it.
  if (!assembled.ok || !WriteAssembledDeck(assembled, deck, &error)) {
    return out.Failure(m.log, "Assembly Error: " + OneLine(error));
  }
  // Built even without a map path, because the listing needs it too.
  const std::shared_ptr<SourceMap> map = BuildSourceMap(assembled);
  if (std::string why = WriteMapFile(*map, assembled.sources, options); !why.empty()) {
    return out.Failure(m.log, why);
  }
  if (!options.listingPath.empty()) {
    const std::string listing = AssemblyListing(source, assembled, *map);
    if (std::string why = WriteTextResult(listing, options.listingPath); !why.empty()) {
      return out.Failure(m.log, "dravik-cli: can't write the listing " + why);
    }
  }
  out.FlushLog(m.log);
  return kExitStopped;
}

int CompileCommand(Machine& m, Outputs& out, const RunOptions& options, const std::string& source) {
  std::string error, outA;
  if (!CompileProgram(m, options, source, &outA, &error)) {
    return out.Failure(m.log, "Compile Error: " + OneLine(error));
  }
  out.FlushLog(m.log);
  return kExitStopped;
}

int DumpCommand(Machine& m, Outputs& out, const std::string& deck) {
  out.FlushLog(m.log);
  // The listing is this command's output, on standard output a piece at a
  // time: a deck of any size in the same memory. A standard output that
  // refuses a piece ends the listing there.
  std::string refused;
  std::string error;
  const bool listed = ListDeck(deck, [&refused](const std::string& piece) {
    // Cleared so that an old errno is not reported; a short write that sets none is reported as
    // EIO.
    errno = 0;
    if (std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size() && std::fflush(stdout) == 0) {
      return true;
    }
    refused = std::strerror(errno != 0 ? errno : EIO);
    // The stream's error flag stays set until cleared, and would show in later checks of stdout.
    std::clearerr(stdout);
    return false;
  }, &error);
  if (!refused.empty()) {
    out.NoteLostFile("the listing of " + deck + " did not reach standard output (" + refused + ")");
  }
  if (!listed) return out.Failure(m.log, error);
  return kExitStopped;
}

int PunchCommand(Machine& m, Outputs& out, const std::string& text, const std::string& deck) {
  ConvertResult result = ConvertTextFileToDeck(text, deck);
  // Passed on before `ok` is tested, so a failed conversion's messages are logged too.
  m.log.Append(result.log);
  m.log.Debug("%s", result.diagnostics.c_str());
  if (!result.ok) return out.Failure(m.log, result.error);
  out.FlushLog(m.log);
  return kExitStopped;
}
