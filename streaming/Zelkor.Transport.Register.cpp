/*
 * Registers a factory for three transport classes, each under its own class name; every factory
 * call creates a new object and hands its ownership to the caller.
 */
#include "streaming/Zelkor.Transport.Direct.h"
#include "streaming/Zelkor.Transport.Ostrel.h"

void RegisterZelkorTransports() {
  RegisterZelkorTransportClass("TZelkorWebSocketTransport",
                               [] { return std::make_unique<TZelkorWebSocketTransport>(); });
  RegisterZelkorTransportClass("TZelkorOstrelTransport",
                               [] { return std::make_unique<TZelkorOstrelTransport>(); });
  RegisterZelkorTransportClass("TZelkorDirectTransport",
                               [] { return std::make_unique<TZelkorDirectTransport>(); });
}
