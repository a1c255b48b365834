// Certificates for the plugin's mutual TLS: the self-signed server
// certificate made at start, and the PEM/DER helpers the handshake needs.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace platform::tfplugin {

struct Certificate {
  std::string cert_pem;
  std::string key_pem;
  std::string der;  // the certificate in DER
};

struct CertificateOptions {
  std::string common_name = "localhost";
  bool server_auth = true;
  bool client_auth = false;
  bool is_ca = true;
  // Issue from this CA instead of self-signing (tests use it to make a
  // certificate that chains to a trusted one but is not it).
  std::string issuer_cert_pem;
  std::string issuer_key_pem;
};

// A fresh ECDSA P-256 key and a certificate for it with SAN DNS "localhost",
// valid from a minute ago for a year.
Result<Certificate> MakeCertificate(const CertificateOptions& opts = {});

// The PEM text of a DER certificate.
std::string CertificateDerToPem(std::string_view der);

// The DER bytes of the first certificate in `pem`.
Result<std::string> CertificatePemToDer(std::string_view pem);

// Standard base64 without "=" padding, as the handshake line carries it.
std::string Base64NoPadding(std::string_view bytes);

}  // namespace platform::tfplugin
