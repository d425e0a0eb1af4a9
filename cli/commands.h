// dravik-cli's preparation commands (asm, pl0, dump, punch) and the
// compile and assemble steps that `run` shares with them.
#pragma once

#include <string>

#include "cli/options.h"
#include "cli/outputs.h"
#include "core/machine.h"
#include "tools/assembler.h"

// Compiles a PL/0 source into out.a beside it, as the console does.
bool CompileProgram(Machine& m, const std::string& source, std::string* error);
// Assembles as the console does: the label listing goes to the debugger
// channel and the counts to the diagnostic channel.
AsmResult AssembleProgram(Machine& m, const std::string& source, const std::string& library);

// Each returns the exit status.
int AssembleCommand(Machine& m, Outputs& out, const RunOptions& options, const std::string& source,
                    const std::string& deck);
int CompileCommand(Machine& m, Outputs& out, const std::string& source);
int DumpCommand(Machine& m, Outputs& out, const std::string& deck);
int PunchCommand(Machine& m, Outputs& out, const std::string& text, const std::string& deck);
