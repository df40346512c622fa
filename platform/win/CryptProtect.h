#pragma once
// Per-user protection of secrets kept in settings files: AES-256-GCM under a 32-byte random key in the
// user's key file "config.key" (0600, its folder 0700). The stored text is "p1:" + Base64 of nonce,
// ciphertext and tag.
#include <functional>
#include <string>

// The default key folder: $XDG_CONFIG_HOME/VORNA/<program>/ (~/.config when unset).
std::string DefaultProtectFolder();
// Where the log line of a value that fails to open goes (stderr when unset).
void SetProtectLog(std::function<void(const std::string&)> Log);

bool IsProtectedText(const std::string& Text);
// The protected form of Plain; the key file is made on first use. Raises EOSError when the key cannot
// be read or made.
std::string ProtectText(const std::string& Plain, const std::string& Folder = DefaultProtectFolder());
// Plain text unchanged; a protected value opened, or empty (and a log line) when it does not open.
std::string UnprotectText(const std::string& Stored, const std::string& Folder = DefaultProtectFolder());
