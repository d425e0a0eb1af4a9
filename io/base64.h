// Base64 (RFC 4648, with padding): bytes as text in a JSON string, for the
// saved machine's media and the debugger protocol's memory.
#pragma once

#include <string>

std::string Base64Encode(const std::string& bytes);
// False for text that is not whole base64 (a length not a multiple of 4, a
// character outside the alphabet, padding anywhere but at the end).
bool Base64Decode(const std::string& text, std::string* bytes);
