/*
 * Checks a PKCS#7 signature in two separate steps: first that it holds over the given content,
 * then that the signer's certificate chains to one the machine trusts. Each step fills its own
 * fields of SignerCheck, and a failure returns early with the reason in problem. The OpenSSL
 * objects sit in owning pointers, so every return frees them.
 */
#include "tools/builder/sign/SignerCheck.h"

#ifndef _WIN32
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>
#endif

namespace builder {

#ifdef _WIN32

// The default result has checked false, which tells the caller that nothing was examined.
SignerCheck CheckSigner(const std::string&, const std::string&) { return SignerCheck(); }

#else

namespace {

template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Pkcs7 = std::unique_ptr<PKCS7, Deleter<PKCS7, PKCS7_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Store = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using StoreContext = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;
// Frees the list only: the certificates in it still belong to the PKCS7 object, and freeing them
// here would release them twice.
void FreeCertificates(STACK_OF(X509) * certificates) { sk_X509_free(certificates); }
using Certificates = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), FreeCertificates>>;

std::string LastOpensslError() {
  // Takes the newest error, then empties the thread's queue so that a later call cannot report
  // this one again.
  unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  if (!code) return "no reason given";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

std::string Subject(X509* certificate) {
  Bio out(BIO_new(BIO_s_mem()));
  X509_NAME_print_ex(out.get(), X509_get_subject_name(certificate), 0, XN_FLAG_RFC2253);
  char* text = nullptr;
  long size = BIO_get_mem_data(out.get(), &text);
  return std::string(text, size_t(size));
}

}  // namespace

SignerCheck CheckSigner(const std::string& der, const std::string& signedContent) {
  SignerCheck check;
  check.checked = true;
  check.checker = std::string("OpenSSL's library (") + OpenSSL_version(OPENSSL_VERSION) + ")";
  // d2i_PKCS7 moves the pointer it is given, so it gets a separate one.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  Pkcs7 p7(d2i_PKCS7(nullptr, &p, long(der.size())));
  if (!p7 || !PKCS7_type_is_signed(p7.get())) {
    check.problem = LastOpensslError();
    return check;
  }
  // The signature first, on its own: an untrusted signer (a CI job's test
  // certificate) is no reason to doubt the bytes it signed.
  Bio content(BIO_new_mem_buf(signedContent.data(), int(signedContent.size())));
  Store empty(X509_STORE_new());
  // PKCS7_NOVERIFY skips the chain check, which is why an empty store is enough.
  if (PKCS7_verify(p7.get(), nullptr, empty.get(), content.get(), nullptr, PKCS7_NOVERIFY | PKCS7_BINARY) != 1) {
    check.problem = LastOpensslError();
    return check;
  }
  check.valid = true;
  Certificates signers(PKCS7_get0_signers(p7.get(), nullptr, 0));
  if (!signers || sk_X509_num(signers.get()) < 1) {
    check.problem = LastOpensslError();
    return check;
  }
  X509* signer = sk_X509_value(signers.get(), 0);
  check.signer = Subject(signer);
  // Then the chain, against the machine's certificates (the system bundle),
  // with the certificates the signature carries as intermediates. Code
  // signing is no purpose OpenSSL 3.0 knows, so none is required.
  Store trusted(X509_STORE_new());
  X509_STORE_set_default_paths(trusted.get());
  X509_STORE_set_purpose(trusted.get(), X509_PURPOSE_ANY);
  StoreContext context(X509_STORE_CTX_new());
  // The context only borrows the store and the certificates; being declared last, it is freed
  // before them.
  if (!context || X509_STORE_CTX_init(context.get(), trusted.get(), signer, p7->d.sign->cert) != 1) {
    check.problem = LastOpensslError();
    return check;
  }
  check.trusted = X509_verify_cert(context.get()) == 1;
  // valid stays true here, so problem explains the missing trust and not a bad signature.
  if (!check.trusted) check.problem = X509_verify_cert_error_string(X509_STORE_CTX_get_error(context.get()));
  ERR_clear_error();
  return check;
}

#endif

}  // namespace builder
