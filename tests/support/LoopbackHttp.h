#pragma once
// One HTTP exchange with a peer on 127.0.0.1, for tests: the request as given, the whole answer read
// until the peer closes (10 s at most).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

// The answer's body, or "" when the exchange failed.
inline std::string LoopbackHttp(int Port, const std::string& Request) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0)
    return {};
  timeval tv{10, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(Port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      send(s, Request.data(), Request.size(), MSG_NOSIGNAL) == ssize_t(Request.size())) {
    char buf[65536];
    ssize_t n;
    while ((n = recv(s, buf, sizeof buf, 0)) > 0)
      answer.append(buf, size_t(n));
  }
  close(s);
  size_t body = answer.find("\r\n\r\n");
  return body == std::string::npos ? std::string() : answer.substr(body + 4);
}
