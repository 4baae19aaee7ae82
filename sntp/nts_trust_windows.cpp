// The Windows root store for OpenSSL: each certificate the system trusts as
// a root, decoded from its DER form into the X509_STORE of the TLS context.
// windows.h and wincrypt.h come first: wincrypt.h defines names (X509_NAME
// and others) that OpenSSL's headers undefine again on Windows.
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include "sntp/nts_trust.h"

#include <openssl/err.h>
#include <openssl/x509.h>

namespace kelvaron {

int AddWindowsStoreCertificates(void* store, X509_STORE* target) {
    int added = 0;
    PCCERT_CONTEXT context = nullptr;
    while ((context = CertEnumCertificatesInStore(static_cast<HCERTSTORE>(store), context)) != nullptr) {
        if ((context->dwCertEncodingType & X509_ASN_ENCODING) == 0) continue;
        const unsigned char* der = context->pbCertEncoded;
        X509* certificate = d2i_X509(nullptr, &der, static_cast<long>(context->cbCertEncoded));
        if (certificate == nullptr) continue;
        if (X509_STORE_add_cert(target, certificate) == 1) ++added;
        X509_free(certificate);
    }
    // A certificate OpenSSL could not read or store leaves its reason in
    // the error queue, where the TLS handshake would report it as its own.
    ERR_clear_error();
    return added;
}

int AddWindowsRootCertificates(X509_STORE* target) {
    HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    if (store == nullptr) return -1;
    const int added = AddWindowsStoreCertificates(store, target);
    CertCloseStore(store, 0);
    return added;
}

}  // namespace kelvaron
