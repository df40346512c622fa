/*
 * Encrypts and decrypts caller buffers in place, both directions sharing one routine that differs
 * only by a flag. The first non-empty, well-sized call builds the process key, and later calls
 * reuse it. Output goes to a scratch buffer and is copied back only after the whole cipher run
 * succeeds.
 */
#include "platform/win/ProtectMemory.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// One random fill of 48 bytes supplies both secrets: bytes 0 to 31 are the key, 32 to 47 the IV.
// Ready stays false if mapping or filling fails.
struct TProcessKey {
  unsigned char* Page = nullptr;
  size_t PageSize = 0;
  bool Ready = false;

  TProcessKey() {
    PageSize = size_t(sysconf(_SC_PAGESIZE));
    void* p = mmap(nullptr, PageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    Page = static_cast<unsigned char*>(p);
    mlock(Page, PageSize); // best effort: a refused lock still keeps the key out of files
    madvise(Page, PageSize, MADV_DONTDUMP);
    Ready = RAND_bytes(Page, 48) == 1;
  }
  ~TProcessKey() {
    if (!Page) return;
    OPENSSL_cleanse(Page, PageSize);
    munlock(Page, PageSize);
    munmap(Page, PageSize);
  }
  const unsigned char* Key() const { return Page; }
  const unsigned char* IV() const { return Page + 32; }
};

TProcessKey& ProcessKey() {
  static TProcessKey key;
  return key;
}

bool Run(void* Data, size_t Size, bool Encrypt) {
  if (Size == 0) return true;
  if (!Data || Size % CRYPTPROTECTMEMORY_BLOCK_SIZE != 0) {
    errno = EINVAL;
    return false;
  }
  const TProcessKey& key = ProcessKey();
  if (!key.Ready) {
    errno = EIO;
    return false;
  }
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) {
    errno = ENOMEM;
    return false;
  }
  std::vector<unsigned char> out(Size + CRYPTPROTECTMEMORY_BLOCK_SIZE);
  int n1 = 0, n2 = 0;
  // With padding off, 32 bytes in give exactly 32 out, which the in-place copy needs.
  bool ok = EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.Key(), key.IV(), Encrypt ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
            EVP_CipherUpdate(ctx, out.data(), &n1, static_cast<unsigned char*>(Data), int(Size)) == 1 &&
            EVP_CipherFinal_ex(ctx, out.data() + n1, &n2) == 1 && size_t(n1 + n2) == Size;
  EVP_CIPHER_CTX_free(ctx);
  if (ok) std::memcpy(Data, out.data(), Size);
  // After decryption the scratch buffer holds plaintext, so it is wiped on failure too.
  OPENSSL_cleanse(out.data(), out.size());
  if (!ok) errno = EIO;
  return ok;
}

} // namespace

bool CryptProtectMemory(void* Data, size_t Size, uint32_t) { return Run(Data, Size, true); }
bool CryptUnprotectMemory(void* Data, size_t Size, uint32_t) { return Run(Data, Size, false); }
