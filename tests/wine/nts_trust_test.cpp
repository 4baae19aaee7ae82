// The Windows root store as the NTS key exchange's trust anchors: the
// certificates of a Windows certificate store, decoded into OpenSSL's
// X509_STORE, must make exactly the chains they anchor verify. The stores
// are Windows' own in-memory stores filled by the test with certificates it
// makes, and the system's "ROOT" store as Wine (or Windows) has it.
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include "sntp/nts_trust.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>
#include <vector>

namespace kelvaron {
namespace {

struct TX509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct TKeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct TStoreFree {
    void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct TStoreCtxFree {
    void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};
struct TCertStoreClose {
    void operator()(void* s) const { CertCloseStore(static_cast<HCERTSTORE>(s), 0); }
};
using TX509 = std::unique_ptr<X509, TX509Free>;
using TKey = std::unique_ptr<EVP_PKEY, TKeyFree>;
using TStore = std::unique_ptr<X509_STORE, TStoreFree>;
using TCertStore = std::unique_ptr<void, TCertStoreClose>;

struct TIdentity {
    TKey Key;
    TX509 Certificate;
};

void AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    ASSERT_NE(extension, nullptr) << value;
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A P-256 key and a certificate for `name`, valid from a day ago for two
// days: a CA signed by itself when `issuer` is null, else a server
// certificate signed by `issuer`.
TIdentity MakeIdentity(const std::string& name, const TIdentity* issuer) {
    TIdentity identity;
    identity.Key.reset(EVP_EC_gen("P-256"));
    identity.Certificate.reset(X509_new());
    X509* certificate = identity.Certificate.get();
    EXPECT_TRUE(identity.Key && certificate);
    X509_set_version(certificate, 2);
    static long serial = 1;
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial++);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -86400);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 2 * 86400);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
    X509* signer = issuer != nullptr ? issuer->Certificate.get() : certificate;
    EVP_PKEY* signingKey = issuer != nullptr ? issuer->Key.get() : identity.Key.get();
    X509_set_issuer_name(certificate, X509_get_subject_name(signer));
    X509_set_pubkey(certificate, identity.Key.get());
    AddExtension(certificate, signer, NID_basic_constraints, issuer != nullptr ? "critical,CA:FALSE" : "critical,CA:TRUE");
    AddExtension(certificate, signer, NID_subject_key_identifier, "hash");
    EXPECT_GT(X509_sign(certificate, signingKey, EVP_sha256()), 0);
    return identity;
}

std::vector<unsigned char> Der(X509* certificate) {
    const int size = i2d_X509(certificate, nullptr);
    std::vector<unsigned char> der(static_cast<std::size_t>(size));
    unsigned char* out = der.data();
    i2d_X509(certificate, &out);
    return der;
}

// A Windows in-memory certificate store holding `certificates`.
TCertStore MemoryStore(const std::vector<X509*>& certificates) {
    TCertStore store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
    EXPECT_TRUE(store);
    for (X509* certificate : certificates) {
        const std::vector<unsigned char> der = Der(certificate);
        EXPECT_TRUE(CertAddEncodedCertificateToStore(static_cast<HCERTSTORE>(store.get()), X509_ASN_ENCODING, der.data(),
                                                     static_cast<DWORD>(der.size()), CERT_STORE_ADD_ALWAYS, nullptr));
    }
    return store;
}

// X509_verify_cert's error for `leaf` against `store`: X509_V_OK when the
// chain verifies.
int VerifyError(X509_STORE* store, X509* leaf) {
    std::unique_ptr<X509_STORE_CTX, TStoreCtxFree> context(X509_STORE_CTX_new());
    EXPECT_EQ(X509_STORE_CTX_init(context.get(), store, leaf, nullptr), 1);
    const int verified = X509_verify_cert(context.get());
    const int error = X509_STORE_CTX_get_error(context.get());
    EXPECT_EQ(verified == 1, error == X509_V_OK);
    return error;
}

TEST(NtsTrustWindows, ACertificateStoreAnchorsExactlyTheChainsOfItsRoots) {
    const TIdentity rootA = MakeIdentity("Kelvaron test root A", nullptr);
    const TIdentity rootB = MakeIdentity("Kelvaron test root B", nullptr);
    const TIdentity server = MakeIdentity("localhost", &rootA);
    struct TCase {
        const char* Name;
        std::vector<X509*> InWindowsStore;
        int Expected;  // X509_verify_cert's error for the server's certificate
    };
    const TCase cases[] = {
        {"its issuer alone", {rootA.Certificate.get()}, X509_V_OK},
        {"its issuer after another root", {rootB.Certificate.get(), rootA.Certificate.get()}, X509_V_OK},
        {"its issuer before another root", {rootA.Certificate.get(), rootB.Certificate.get()}, X509_V_OK},
        {"another root only", {rootB.Certificate.get()}, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
        {"nothing", {}, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
        {"the server's certificate, not its issuer", {server.Certificate.get()},
         X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TCertStore windowsStore = MemoryStore(c.InWindowsStore);
        const TStore store(X509_STORE_new());
        EXPECT_EQ(AddWindowsStoreCertificates(windowsStore.get(), store.get()), static_cast<int>(c.InWindowsStore.size()));
        EXPECT_EQ(VerifyError(store.get(), server.Certificate.get()), c.Expected)
            << X509_verify_cert_error_string(c.Expected);
    }
}

// Every certificate the system's root store holds is in the X509_STORE,
// each as a whole (its DER form unchanged).
TEST(NtsTrustWindows, TheSystemRootStoreIsReadWhole) {
    std::vector<std::vector<unsigned char>> roots;
    {
        const TCertStore system(CertOpenSystemStoreW(0, L"ROOT"));
        ASSERT_TRUE(system) << "CertOpenSystemStoreW(ROOT) failed: " << GetLastError();
        PCCERT_CONTEXT context = nullptr;
        while ((context = CertEnumCertificatesInStore(static_cast<HCERTSTORE>(system.get()), context)) != nullptr) {
            roots.emplace_back(context->pbCertEncoded, context->pbCertEncoded + context->cbCertEncoded);
        }
    }
    if (roots.empty()) GTEST_SKIP() << "this system's root store is empty";

    const TStore store(X509_STORE_new());
    EXPECT_EQ(AddWindowsRootCertificates(store.get()), static_cast<int>(roots.size()));
    STACK_OF(X509)* inStore = X509_STORE_get1_all_certs(store.get());
    ASSERT_NE(inStore, nullptr);
    std::vector<std::vector<unsigned char>> loaded;
    for (int i = 0; i < sk_X509_num(inStore); ++i) loaded.push_back(Der(sk_X509_value(inStore, i)));
    sk_X509_pop_free(inStore, X509_free);
    for (std::size_t i = 0; i < roots.size(); ++i) {
        bool found = false;
        for (const auto& der : loaded) found = found || der == roots[i];
        EXPECT_TRUE(found) << "root certificate " << i << " of " << roots.size() << " is missing";
    }
}

}  // namespace
}  // namespace kelvaron
