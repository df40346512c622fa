#pragma once
// The streamed order book: the information service's order-book resource with the subscription that
// feeds it and the subscription's request number.
#include <cstdint>

#include "streaming/Zelkor.Client.h"
#include "terminal/sources/ngResource.h"

class IZLKResource {
public:
  virtual ~IZLKResource() = default;
  virtual IRef<IZelkorSubscription> GetSubscription() const = 0;
  // None also clears the request number.
  virtual void SetSubscription(IRef<IZelkorSubscription> Value) = 0;
  virtual uint32_t GetSubscriptionID() const = 0;
  virtual void SetSubscriptionID(uint32_t Value) = 0;
};

class TZLKQuotes : public TAVKQuotes, public IZLKResource {
public:
  TZLKQuotes(IVekContext* Context, IResourceConsumer* Cons, bool CouldBeAuction)
      : TAVKQuotes(Context, Cons, CouldBeAuction) {}
  std::string ClassName() const override { return "TZLKQuotes"; }
  IRef<IZelkorSubscription> GetSubscription() const override { return fSubscription; }
  void SetSubscription(IRef<IZelkorSubscription> Value) override {
    fSubscription = std::move(Value);
    if (!fSubscription) fSubscriptionID = 0;
  }
  uint32_t GetSubscriptionID() const override { return fSubscriptionID; }
  void SetSubscriptionID(uint32_t Value) override { fSubscriptionID = Value; }

private:
  IRef<IZelkorSubscription> fSubscription;
  uint32_t fSubscriptionID = 0;
};
