// The CONNECT tunnel opened by libcurl for proxies that ask for NTLM, Digest or Negotiate.
#include "streaming/WHttp.Tunnel.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <mutex>

namespace {

// Posted by the worker thread to the tunnel's window, which brings the result over to the thread
// that created the tunnel.
constexpr UINT kTunnelDone = WM_USER + 41;

// A nonzero return makes libcurl give up the transfer; this is how the destructor's flag reaches a
// blocked curl_easy_perform.
int AbortProgress(void* Flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::atomic<bool>*>(Flag)->load() ? 1 : 0;
}

} // namespace

TWHttp::TCurlTunnel::TCurlTunnel(TTarget Target, std::function<void()> Done) : fDone(std::move(Done)) {
  static std::once_flag once;
  // Global setup must be done once before the worker threads use libcurl.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  fWindow = AllocateHWnd([this](TMessage& m) {
    if (m.Msg == kTunnelDone) {
      // The join comes before fDone: fSocket and fError are plain members written by the thread,
      // and may be read only once it has ended.
      if (fThread.joinable()) fThread.join();
      if (fDone) fDone();
      return;
    }
    m.Result = DefWindowProc(fWindow, m.Msg, m.WParam, m.LParam);
  });
  // Started last, since Run posts to fWindow and uses the other members.
  fThread = std::thread([this, Target = std::move(Target)] { Run(Target); });
}

TWHttp::TCurlTunnel::~TCurlTunnel() {
  // The order matters: the thread must have ended before its window goes and before fSocket is
  // looked at. A socket nobody took is closed here.
  fAbort = true;
  if (fThread.joinable()) fThread.join();
  DeallocateHWnd(fWindow);
  if (fSocket != INVALID_SOCKET) ::close(int(fSocket));
}

SOCKET TWHttp::TCurlTunnel::TakeSocket() {
  SOCKET s = fSocket;
  fSocket = INVALID_SOCKET;
  return s;
}

void TWHttp::TCurlTunnel::Run(TTarget Target) {
  CURL* curl = curl_easy_init();
  if (!curl) {
    fError = "libcurl could not start";
  } else {
    std::string proxy = "http://" + Target.ProxyHost + ":" + Target.ProxyPort;
    std::string url = "http://" + Target.Host + ":" + Target.Port + "/";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPPROXYTUNNEL, 1L);
    // libcurl stops once the tunnel stands and sends no request of its own; the URL only names the
    // target.
    curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXYAUTH, long(CURLAUTH_ANY));
    curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, Target.UserName.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, Target.Password.c_str());
    // Keeps libcurl from using signals, which do not suit a process with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kTimeout);
    // The progress callback is called only when progress is switched on.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, AbortProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &fAbort);
    CURLcode code = curl_easy_perform(curl);
    long answer = 0;
    curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &answer);
    curl_socket_t sock = CURL_SOCKET_BAD;
    if (code == CURLE_OK && curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &sock) == CURLE_OK &&
        sock != CURL_SOCKET_BAD && answer / 100 == 2) {
      int fd = fcntl(sock, F_DUPFD_CLOEXEC, 0); // curl closes its own descriptor below
      if (fd >= 0)
        fSocket = fd;
      else
        fError = "Proxy tunnel socket could not be taken over";
    } else {
      fError = std::string("Proxy tunnel failed: ") + curl_easy_strerror(code);
      if (answer) fError += " (proxy answered " + std::to_string(answer) + ")";
    }
    curl_easy_cleanup(curl);
  }
  // After an abort the destructor is waiting in join, and nobody needs the notice.
  if (!fAbort) PostMessage(fWindow, kTunnelDone, 0, 0);
}
