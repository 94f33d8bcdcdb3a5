// The reference counting and interface lookup of the test stand-ins' COM objects: every
// object answers every interface with itself (the callers ask only for what it is).
#pragma once

#include <objbase.h>

namespace vornik::test {

template <typename I>
class Unknown : public I {
 public:
  virtual ~Unknown() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = this;
    this->AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --count_;
    if (!n) delete this;
    return n;
  }

 private:
  ULONG count_ = 1;
};

}  // namespace vornik::test
