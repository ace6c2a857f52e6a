// The codec registry: static registration of the 7z format and the decoders, and
// the reference-counted list the run sequence loads from it.
#include <new>

#include "archive/ArchiveApi.h"
#include "archive/ArchiveModel.h"
#include "archive/win/Registration.h"

namespace {

const uint32_t kMaxFormats = 4;
const uint32_t kMaxDecoders = 16;

// Zero-initialised before any dynamic initialiser runs, so the registrars below
// can fill them in whatever order the translation units are initialised.
const char* formats[kMaxFormats];
uint32_t formatCount;
RegisteredDecoder decoders[kMaxDecoders];
uint32_t decoderCount;

struct FormatRegistrar {
  explicit FormatRegistrar(const char* name) {
    if (formatCount < kMaxFormats) formats[formatCount++] = name;
  }
};

struct DecoderRegistrar {
  DecoderRegistrar(uint64_t methodId, const char* name) {
    if (decoderCount < kMaxDecoders) decoders[decoderCount++] = RegisteredDecoder{methodId, name};
  }
};

// The format first, then the decoders, as the start-up order requires. (The 7z
// signature's fix-up is the reader core's own initialiser, archive/Signature.cpp.)
FormatRegistrar register7z("7z");
DecoderRegistrar registerCopy(kMethodCopy, "Copy");
DecoderRegistrar registerDelta(kMethodDelta, "Delta");
DecoderRegistrar registerLzma2(kMethodLzma2, "LZMA2");
DecoderRegistrar registerLzma(kMethodLzma, "LZMA");
DecoderRegistrar registerBcj(kMethodBcj, "BCJ");
DecoderRegistrar registerBcj2(kMethodBcj2, "BCJ2");
DecoderRegistrar registerPpc(kMethodPpc, "PPC");
DecoderRegistrar registerIa64(kMethodIa64, "IA64");
DecoderRegistrar registerArm(kMethodArm, "ARM");
DecoderRegistrar registerArmt(kMethodArmt, "ARMT");
DecoderRegistrar registerSparc(kMethodSparc, "SPARC");

class LoadedRegistry : public CodecRegistry {
 public:
  LoadedRegistry() : references_(1), formats_(0), decoders_(0) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown)) {
      *object = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  HRESULT Load() override {
    formats_ = RegisteredFormatCount();
    decoders_ = RegisteredDecoderCount();
    for (uint32_t i = 0; i < decoders_; i++) methods_[i] = RegisteredDecoderAt(i).methodId;
    return formats_ > 0 ? S_OK : E_FAIL;
  }
  uint32_t FormatCount() const override { return formats_; }
  uint32_t DecoderCount() const override { return decoders_; }
  bool HasDecoder(uint64_t methodId) const override {
    for (uint32_t i = 0; i < decoders_; i++) {
      if (methods_[i] == methodId) return true;
    }
    return false;
  }

 private:
  virtual ~LoadedRegistry() {}
  LONG references_;
  uint32_t formats_;
  uint32_t decoders_;
  uint64_t methods_[kMaxDecoders];
};

}  // namespace

uint32_t RegisteredFormatCount() { return formatCount; }
const char* RegisteredFormatName(uint32_t index) { return formats[index]; }
uint32_t RegisteredDecoderCount() { return decoderCount; }
const RegisteredDecoder& RegisteredDecoderAt(uint32_t index) { return decoders[index]; }

CodecRegistry* CodecRegistry::Create() { return new (std::nothrow) LoadedRegistry(); }
