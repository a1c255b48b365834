/*
 * Creates X.509 certificates with OpenSSL and converts them between DER and PEM. MakeCertificate
 * generates a key, settles who signs, fills in the fields and extensions, and signs last, because
 * the signature covers all of them; the result is then encoded. Most OpenSSL objects sit in
 * unique_ptr aliases, so the early error returns release them, while the few raw ones are freed by
 * hand right after use.
 */
#include "platform/tfplugin/tls.h"

#include <memory>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "platform/base/encoding.h"
#include "platform/base/format.h"

namespace platform::tfplugin {

namespace {

// Makes an OpenSSL free function part of the type, so the smart pointer stores no function
// pointer.
template <class T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;

// The buffer belongs to the BIO and has no terminating zero, so the text is copied by length while
// the BIO is still alive.
std::string BioText(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(n));
}

// `value` uses OpenSSL's configuration syntax, such as "critical,CA:TRUE". The context gives the
// extension code both certificates; "hash", for example, is computed from the subject's public
// key, which must be set by then.
Error AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return Errorf("certificate extension %s", value);
  int ok = X509_add_ext(cert, ext, -1);
  // X509_add_ext stores a copy, so this one is freed whether or not the call succeeded.
  X509_EXTENSION_free(ext);
  return ok ? Error() : Errorf("add certificate extension %s", value);
}

Result<X509Ptr> ParseCert(std::string_view pem) {
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  if (!cert) return New("no PEM certificate found");
  return cert;
}

}  // namespace

Result<Certificate> MakeCertificate(const CertificateOptions& opts) {
  KeyPtr key(EVP_EC_gen("P-256"));
  if (!key) return New("generate ECDSA P-256 key");

  X509Ptr issuer;
  KeyPtr issuer_key;
  // An issuer certificate needs its private key as well; without an issuer certificate, the key
  // option is ignored.
  if (!opts.issuer_cert_pem.empty()) {
    ASSIGN_OR_RETURN(issuer, ParseCert(opts.issuer_cert_pem));
    BioPtr kb(BIO_new_mem_buf(opts.issuer_key_pem.data(), static_cast<int>(opts.issuer_key_pem.size())));
    issuer_key.reset(PEM_read_bio_PrivateKey(kb.get(), nullptr, nullptr, nullptr));
    if (!issuer_key) return New("no PEM issuer key found");
  }

  X509Ptr cert(X509_new());
  // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clears the top bit. DER integers are signed, so a first byte such as 0x9c would need an extra
  // zero byte in front; 0x1c does not, and the serial stays within 16 bytes.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Starting a minute in the past lets a peer whose clock runs slightly behind accept the
  // certificate at once.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365L * 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  // This points into the certificate, so the entries added below change it directly and the name
  // must not be freed.
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Vorla"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(opts.common_name.c_str()),
                             -1, -1, 0);
  // Self-signing copies the certificate's own subject into the issuer field, so the subject must
  // be complete before this.
  X509* signer = issuer ? issuer.get() : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));

  RETURN_IF_ERROR(AddExtension(cert.get(), signer, NID_subject_alt_name, "DNS:localhost"));
  RETURN_IF_ERROR(
      AddExtension(cert.get(), signer, NID_basic_constraints, opts.is_ca ? "critical,CA:TRUE" : "critical,CA:FALSE"));
  RETURN_IF_ERROR(AddExtension(cert.get(), signer, NID_key_usage,
                               opts.is_ca ? "critical,digitalSignature,keyEncipherment,keyCertSign"
                                          : "critical,digitalSignature,keyEncipherment"));
  // Both flags give "serverAuth,clientAuth", the client flag alone gives "clientAuth", and with
  // neither the extension is left out.
  std::string eku;
  if (opts.server_auth) eku = "serverAuth";
  if (opts.client_auth) eku += eku.empty() ? "clientAuth" : ",clientAuth";
  if (!eku.empty()) RETURN_IF_ERROR(AddExtension(cert.get(), signer, NID_ext_key_usage, eku.c_str()));
  RETURN_IF_ERROR(AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash"));

  if (!X509_sign(cert.get(), issuer_key ? issuer_key.get() : key.get(), EVP_sha256())) {
    return New("sign certificate");
  }

  // The certificate is encoded once; its PEM form is that DER in base64.
  Certificate out;
  // With a null pointer, i2d_X509 allocates the buffer itself, and the caller must release it with
  // OPENSSL_free.
  unsigned char* der = nullptr;
  int n = i2d_X509(cert.get(), &der);
  if (n <= 0) return New("encode certificate");
  out.der.assign(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  out.cert_pem = CertificateDerToPem(out.der);
  BioPtr kb(BIO_new(BIO_s_mem()));
  // No cipher is passed, so the key is written unencrypted.
  if (!PEM_write_bio_PrivateKey(kb.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr)) {
    return New("encode private key");
  }
  out.key_pem = BioText(kb.get());
  return out;
}

std::string CertificateDerToPem(std::string_view der) {
  std::string b64 = Base64Encode(der);
  std::string out = "-----BEGIN CERTIFICATE-----\n";
  // Room for the text, a newline per 64 characters and the two marker lines, which take 54
  // characters together.
  out.reserve(b64.size() + b64.size() / 64 + 60);
  // 132 characters give lines of 64, 64 and 4; append stops at the end of the string by itself.
  for (size_t i = 0; i < b64.size(); i += 64) {
    out.append(b64, i, 64);
    out += '\n';
  }
  out += "-----END CERTIFICATE-----\n";
  return out;
}

// Parses and re-encodes the certificate, so text that is not a certificate fails here.
Result<std::string> CertificatePemToDer(std::string_view pem) {
  ASSIGN_OR_RETURN(X509Ptr cert, ParseCert(pem));
  unsigned char* der = nullptr;
  int n = i2d_X509(cert.get(), &der);
  if (n <= 0) return New("encode certificate");
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  return out;
}

std::string Base64NoPadding(std::string_view bytes) { return Base64Encode(bytes, Base64Padding::kWithout); }

}  // namespace platform::tfplugin
