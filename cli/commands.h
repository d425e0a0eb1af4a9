// dravik-cli's preparation commands (asm, pl0, dump, punch) and the
// compile and assemble steps that `run` shares with them.
#pragma once

#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/outputs.h"
#include "core/machine.h"
#include "tools/assembler.h"
#include "tools/source_map.h"

// Compiles a PL/0 source into out.a, as the console does: beside it, or in
// options.pl0Folder when its folder can't be written or is the shipped
// examples (the log says so). *outA: where out.a went; *text, when given,
// what was written there.
bool CompileProgram(Machine& m, const RunOptions& options, const std::string& source,
                    std::string* outA, std::string* error, std::string* text = nullptr);
// Assembles as the console does: the label listing goes to the debugger
// channel and the counts to the diagnostic channel. `text`: the source's
// text, assembled instead of its file's (a compiled out.a).
AsmResult AssembleProgram(Machine& m, const std::string& source, const std::string& library,
                          const std::string* text = nullptr);
// The source map into --map FILE when asked for (never over one of the
// assembly's sources): "" or the message.
std::string WriteMapFile(const SourceMap& map, const std::vector<FileId>& sources,
                         const RunOptions& options);

// Each returns the exit status.
int AssembleCommand(Machine& m, Outputs& out, const RunOptions& options, const std::string& source,
                    const std::string& deck);
int CompileCommand(Machine& m, Outputs& out, const RunOptions& options, const std::string& source);
int DumpCommand(Machine& m, Outputs& out, const std::string& deck);
int PunchCommand(Machine& m, Outputs& out, const std::string& text, const std::string& deck);
