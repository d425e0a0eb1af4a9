// dravik-cli asm, pl0, dump and punch.
#include "cli/commands.h"

#include "tools/decks.h"
#include "tools/pl0.h"

bool CompileProgram(Machine& m, const std::string& source, std::string* error) {
  Pl0Result compiled = CompilePl0(source);
  *error = compiled.error;
  if (!compiled.ok || !WritePl0Output(source, compiled.text, error)) return false;
  m.log.Debug("Compiled OK\n");
  return true;
}

AsmResult AssembleProgram(Machine& m, const std::string& source, const std::string& library) {
  AsmResult assembled = AssembleSource(source, AsmOptions{library});
  m.log.Trace("%s", assembled.labels.c_str());
  m.log.Debug("%s", assembled.diagnostics.c_str());
  return assembled;
}

int AssembleCommand(Machine& m, Outputs& out, const RunOptions& options, const std::string& source,
                    const std::string& deck) {
  const AsmResult assembled = AssembleProgram(m, source, options.library);
  std::string error = assembled.error;
  if (!assembled.ok || !WriteAssembledDeck(assembled, deck, &error)) {
    return out.Failure(m.log, "Assembly Error: " + OneLine(error));
  }
  out.FlushLog(m.log);
  return kExitStopped;
}

int CompileCommand(Machine& m, Outputs& out, const std::string& source) {
  std::string error;
  if (!CompileProgram(m, source, &error)) return out.Failure(m.log, "Compile Error: " + OneLine(error));
  out.FlushLog(m.log);
  return kExitStopped;
}

int DumpCommand(Machine& m, Outputs& out, const std::string& deck) {
  if (!RegularFile(deck)) return out.Failure(m.log, "Can't open " + deck);
  // The listing is this command's output.
  out.ListOnStandardOutput(m.log, DeckListing(deck));
  return kExitStopped;
}

int PunchCommand(Machine& m, Outputs& out, const std::string& text, const std::string& deck) {
  ConvertResult result = ConvertTextFileToDeck(text, deck);
  m.log.Append(result.log);
  m.log.Debug("%s", result.diagnostics.c_str());
  if (!result.ok) return out.Failure(m.log, result.error);
  out.FlushLog(m.log);
  return kExitStopped;
}
