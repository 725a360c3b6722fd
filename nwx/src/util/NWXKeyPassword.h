// Inside the library: the settings of the private-key password callback,
// made at library start and released at its end (NWXKeyPassword.cpp), and
// the library's debug block.
#pragma once

namespace webservice::keypassword {

// Keeps a copy of the script (null: none) and prepares the agent from the
// `security.global.agent` value (null: none; "$NAME" reads the environment),
// the `.gid` switch and the hexadecimal HMAC key (null: the default key).
// False when both a script and an agent value are given, or the key is not
// hexadecimal.
bool Configure(const char* script, const char* agent, const char* gid, const char* key);
// Frees the script copy and the agent settings, and releases the agent key
// pair.
void Release();

// A debug block ("Security Warning", "Warning") in the device log, written
// only while NWXLib::_debugLevel is above 0.
void Warning(const char* category, const char* text);

}  // namespace webservice::keypassword
