// dravik-cli dap: a Debug Adapter Protocol server for one 701.
//
// On standard input and output (the way an editor starts an adapter), or
// with --port N on 127.0.0.1 for one client at a time. Standard output
// carries protocol messages only; the log of a launch goes out as output
// events of category "console", the printer's lines as "stdout".
#pragma once

#include <string>

// dravik-cli dap [--port N]: argv[first..] are its options. Returns the
// exit status: 0 when the client went, 2 for a broken stream or a bad
// option (the message on standard error).
int DapCommand(int argc, char** argv, int first);

// The message framing of the protocol, for the server and its tests.
class DapStream {
 public:
  DapStream(int in, int out) : in_(in), out_(out) {}
  // Reads one message's JSON text. 1 a message, 0 the end of the input
  // between two messages, -1 a broken stream (*error says how).
  int Read(std::string* body, std::string* error);
  // Writes one message; false once the output is gone.
  bool Write(const std::string& body);
  int InputFd() const { return in_; }
  // Bytes already read past the last message.
  bool Buffered() const { return !buffer_.empty(); }

 private:
  bool Fill();
  int in_, out_;
  std::string buffer_;
  bool eof_ = false;
};
