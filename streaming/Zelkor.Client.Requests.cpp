// One-shot requests: a REQUEST frame out, its REPLY parsed into a packet and handed back as a future.
#include "streaming/Zelkor.Client.h"

IRef<TZelkorClient::TResponseFuture> TZelkorClient::Load(const std::string& Engine, const std::string& Source,
                                                         const TZelkorValues* Params) {
  using TTyped = TFuture<IRef<IZelkorResponse>>;
  // The checks below answer with a future that has already failed, so the caller handles them like
  // a failed request.
  auto failed = [this](const EZelkorError& E) {
    IRef<TTyped> f(new TTyped(this, 0));
    f->SetFailed(E);
    return IRef<TResponseFuture>(f.get());
  };
  const TZelkorSource* source = Search(Engine, Source);
  std::string name = Engine + "." + Source;
  if (!source) return failed(EZelkorError("error.resource.invalid", "Resource \"" + name + "\" not found"));
  if (source->Method() != zlkm_Query)
    return failed(EZelkorError("error.resource.invalid", "Resource \"" + name + "\" wrong usage"));
  // Other states pass; if there is no connection when the task runs, SendTask fails the future.
  if (fStatus == csFailed)
    return failed(EZelkorError("error.resource.offline", "Cannot load \"" + name + "\": offline"));
  TZelkorValues values;
  // Works on a copy, so the caller's Params stay unchanged.
  if (Params) values.Assign(*Params);
  std::string key, selector;
  Verify(*source, values, key, selector);

  // One id serves as "id" and "receipt", because a REPLY is looked up by "request-id" and an ERROR
  // by "receipt-id", and both must find the same entry.
  std::string id = "request-" + std::to_string(NextRequestNo());
  TStompFrame frame("REQUEST");
  frame.SetHeader("destination", name);
  frame.SetHeader("selector", selector);
  frame.SetHeader("id", id);
  frame.SetHeader("receipt", id);

  IRef<TTyped> future = CreateFuture<IRef<IZelkorResponse>>();
  future->Tag = intptr_t(source);
  TPending entry;
  entry.Future = IRef<TFuture<>>(future.get());
  entry.Source = source;
  // Keeps the structure current at the time of asking, even if a later log-on replaces fStructure.
  entry.Meta = fStructure;
  // Must come before ToWorker: a reply that found no entry would be dropped.
  CreatePending(id, std::move(entry));
  TBytes bytes = frame.ToBuffer();
  IRef<TFuture<>> plain(future.get());
  ToWorker([this, bytes = std::move(bytes), plain, id] { SendTask(bytes, plain, id); }, true);
  return IRef<TResponseFuture>(future.get());
}

void TZelkorClient::HandleReply(const TStompFrame& Frame) {
  TPending entry;
  {
    std::lock_guard<std::recursive_mutex> lock(fPendingLock);
    auto it = fPendings.find(Frame.GetHeader("request-id"));
    // An entry without a Source was not made by Load; it stays in the table.
    if (it == fPendings.end() || !it->second.Source) return; // late, unknown, or no request
    entry = std::move(it->second);
    fPendings.erase(it);
  }
  // The cast relies on Load, which stores a future of this type together with the Source.
  auto* future = static_cast<TFuture<IRef<IZelkorResponse>>*>(entry.Future.get());
  try {
    IRef<IZelkorPacket> packet = TZelkorPacket::Parse(entry.Source, Frame.Content());
    IRef<IZelkorResponse> response(new TResponse(future->ReqNum(), *entry.Source, packet, entry.Meta));
    future->SetResult(std::move(response));
  } catch (...) {
    // A reply that cannot be parsed fails its own request; the exception does not reach
    // TransportDataReceived, which would end the connection.
    future->SetFailed(std::current_exception());
  }
}
