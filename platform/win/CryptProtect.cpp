/*
 * Turns a short text into a sealed, printable form and back. Protecting loads or creates the key,
 * encrypts under a new nonce and encodes the result; opening runs the same steps backwards but
 * does not create a key. The two directions fail differently: ProtectText throws, while
 * UnprotectText reports through the log function and returns an empty string. That log function is
 * the state shared between calls, and a mutex guards it.
 */
#include "platform/win/CryptProtect.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/rtl/Exception.h"

namespace {

constexpr const char* Prefix = "p1:";
constexpr size_t KeySize = 32, NonceSize = 12, TagSize = 16;

std::mutex LogLock;
std::function<void(const std::string&)> LogFn;

void Log(const std::string& text) {
  // The lock is held while the callback runs, so a callback must not call SetProtectLog or do
  // anything that logs here again.
  std::lock_guard<std::mutex> g(LogLock);
  if (LogFn)
    LogFn(text);
  else
    fprintf(stderr, "%s\n", text.c_str());
}

std::string KeyPath(const std::string& folder) {
  std::string f = folder;
  if (!f.empty() && f.back() != '/') f += '/';
  return f + "config.key";
}

bool ReadKey(const std::string& path, unsigned char* key) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n = read(fd, key, KeySize);
  close(fd);
  // A file shorter than the key counts as no key at all.
  return n == ssize_t(KeySize);
}

// The user's key; made (folder 0700, file 0600, written whole before it appears) when Create is set.
bool LoadKey(const std::string& folder, unsigned char* key, bool create) {
  std::string path = KeyPath(folder);
  if (ReadKey(path, key)) return true;
  if (!create) return false;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  chmod(folder.c_str(), 0700);
  if (RAND_bytes(key, int(KeySize)) != 1) throw EOSError("Cannot make a protection key");
  // The process id gives each process its own temporary name.
  std::string tmp = path + ".tmp" + std::to_string(getpid());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw EOSError("Cannot write the protection key " + path + ": " + strerror(errno));
  // The bytes are flushed before the file gets its final name, so config.key does not appear half
  // written.
  bool ok = write(fd, key, KeySize) == ssize_t(KeySize) && fsync(fd) == 0;
  close(fd);
  // another process may have made it meanwhile: the first one stays
  if (!ok || link(tmp.c_str(), path.c_str()) != 0) {
    unlink(tmp.c_str());
    // link refuses an existing name where rename would replace it. The loser of a race drops its
    // own random key and loads the winner's, otherwise its values could not be opened later. A key
    // file that is too short also ends up here and is left in place by the throw.
    if (ReadKey(path, key)) return true;
    throw EOSError("Cannot write the protection key " + path);
  }
  unlink(tmp.c_str());
  return true;
}

std::string Base64(const std::string& bytes) {
  // The extra byte holds the terminator that EVP_EncodeBlock writes: 28 bytes need 40 characters,
  // so 41 are reserved and the resize drops the last.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock((unsigned char*)out.data(), (const unsigned char*)bytes.data(), int(bytes.size()));
  out.resize(size_t(n));
  return out;
}

bool Unbase64(const std::string& text, std::string& bytes) {
  if (text.size() % 4) return false;
  bytes.assign(text.size() / 4 * 3 + 1, '\0');
  int n = EVP_DecodeBlock((unsigned char*)bytes.data(), (const unsigned char*)text.data(), int(text.size()));
  if (n < 0) return false;
  // EVP_DecodeBlock counts padding as decoded zero bytes. For 40 characters ending in "==" it
  // returns 30, and taking off 2 gives the real 28.
  size_t pad = 0;
  if (!text.empty() && text.back() == '=') ++pad;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
  bytes.resize(size_t(n) - pad);
  return true;
}

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

} // namespace

// With XDG_CONFIG_HOME unset or empty, HOME=/home/u and an executable called app, this gives
// /home/u/.config/VORNA/app/. Renaming the executable therefore selects another folder and another
// key.
std::string DefaultProtectFolder() {
  const char* xdg = getenv("XDG_CONFIG_HOME");
  std::string base = xdg && *xdg ? xdg : std::string(getenv("HOME") ? getenv("HOME") : "/tmp") + "/.config";
  std::string program = "quellbar";
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && !exe.filename().empty()) program = exe.filename().string();
  return base + "/VORNA/" + program + "/";
}

void SetProtectLog(std::function<void(const std::string&)> Fn) {
  std::lock_guard<std::mutex> g(LogLock);
  LogFn = std::move(Fn);
}

bool IsProtectedText(const std::string& Text) {
  // The 3 is the length of Prefix and is repeated in UnprotectText; change them together.
  return Text.compare(0, 3, Prefix) == 0;
}

std::string ProtectText(const std::string& Plain, const std::string& Folder) {
  unsigned char key[KeySize], nonce[NonceSize], tag[TagSize];
  LoadKey(Folder, key, true);
  // GCM must not see the same nonce twice under one key. It also means that equal texts give
  // different stored values.
  if (RAND_bytes(nonce, int(NonceSize)) != 1) throw EOSError("Cannot make a nonce");
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  std::string cipher(Plain.size() + 16, '\0');
  int len = 0, fin = 0;
  // The chain stops at the first failure, and the tag can be fetched only after the final step.
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key, nonce) == 1 &&
            EVP_EncryptUpdate(ctx.get(), (unsigned char*)cipher.data(), &len,
                              (const unsigned char*)Plain.data(), int(Plain.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx.get(), (unsigned char*)cipher.data() + len, &fin) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(TagSize), tag) == 1;
  OPENSSL_cleanse(key, sizeof key);
  if (!ok) throw EOSError("Cannot protect a value");
  cipher.resize(size_t(len + fin));
  // A 5-byte text becomes 12 + 5 + 16 = 33 bytes, which is 44 Base64 characters, or 47 with the
  // prefix.
  return Prefix + Base64(std::string((char*)nonce, NonceSize) + cipher + std::string((char*)tag, TagSize));
}

std::string UnprotectText(const std::string& Stored, const std::string& Folder) {
  if (!IsProtectedText(Stored)) return Stored;
  std::string bytes;
  unsigned char key[KeySize];
  // 28 bytes is the size of a protected empty text; the check also keeps clen below from wrapping.
  if (!Unbase64(Stored.substr(3), bytes) || bytes.size() < NonceSize + TagSize) {
    Log("A protected value is damaged; it is read as empty");
    return {};
  }
  // A newly made key could not open an existing value, so none is created.
  if (!LoadKey(Folder, key, false)) {
    Log("A protected value cannot be opened: no key in " + KeyPath(Folder) + "; it is read as empty");
    return {};
  }
  const auto* p = (const unsigned char*)bytes.data();
  size_t clen = bytes.size() - NonceSize - TagSize;
  std::string plain(clen + 16, '\0');
  int len = 0, fin = 0;
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  // The tag has to be set before the final step, which is where it is compared; until that
  // succeeds the decrypted bytes are unverified.
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key, p) == 1 &&
            EVP_DecryptUpdate(ctx.get(), (unsigned char*)plain.data(), &len, p + NonceSize, int(clen)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(TagSize),
                                (void*)(p + NonceSize + clen)) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), (unsigned char*)plain.data() + len, &fin) == 1;
  OPENSSL_cleanse(key, sizeof key);
  if (!ok) {
    // Output that failed the tag check is wiped and not returned.
    OPENSSL_cleanse(plain.data(), plain.size());
    Log("A protected value does not open with the key in " + KeyPath(Folder) + "; it is read as empty");
    return {};
  }
  plain.resize(size_t(len + fin));
  return plain;
}
