// The certificates the NTS key exchange trusts besides OpenSSL's default
// verify paths (SSL_CERT_FILE, SSL_CERT_DIR and OpenSSL's own folder). On
// Windows those paths hold nothing unless someone put a file there: the
// trusted roots are the system's certificate store "ROOT", which is added.
#pragma once

#include <openssl/types.h>

namespace kelvaron {

#ifdef _WIN32
// Adds every X.509 certificate of the Windows certificate store `store` (an
// HCERTSTORE) to `target`; returns how many it added (one already there
// counts). A certificate that OpenSSL cannot read is left out.
int AddWindowsStoreCertificates(void* store, X509_STORE* target);

// Adds the system's root store ("ROOT": the user's view of the machine's
// and the user's trusted roots); returns how many certificates it added, or
// -1 when the store cannot be opened.
int AddWindowsRootCertificates(X509_STORE* target);
#endif

}  // namespace kelvaron
