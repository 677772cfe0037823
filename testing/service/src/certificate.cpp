#include <testing/service/service_double.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>

#include <stdexcept>

namespace testing::service {

namespace {
std::string pemOf(const std::function<int(BIO*)>& write)
{
    BIO* bio = BIO_new(BIO_s_mem());
    write(bio);
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<size_t>(size));
    BIO_free(bio);
    return text;
}
} // namespace

Certificate makeLocalCertificate(const std::string& hostName)
{
    // The name goes into the extension's text, so it is held to the letters of a host name.
    bool plain = std::all_of(hostName.begin(), hostName.end(),
        [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'; });
    if (!plain)
        throw std::invalid_argument("not a host name: " + hostName);
    const std::string commonName = hostName.empty() ? "127.0.0.1" : hostName;
    const std::string alternativeNames = "IP:127.0.0.1,DNS:localhost" + (hostName.empty() ? std::string() : ",DNS:" + hostName);
    EVP_PKEY* key = EVP_RSA_gen(2048);
    if (!key)
        throw std::runtime_error("key generation failed");
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509_set_issuer_name(cert, name);

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    for (auto [nid, value] : { std::pair { NID_subject_alt_name, alternativeNames.c_str() },
             std::pair { NID_basic_constraints, "critical,CA:TRUE" } }) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    X509_sign(cert, key, EVP_sha256());

    Certificate out;
    out.certificatePEM = pemOf([&](BIO* bio) { return PEM_write_bio_X509(bio, cert); });
    out.privateKeyPEM = pemOf([&](BIO* bio) { return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr); });
    X509_free(cert);
    EVP_PKEY_free(key);
    return out;
}

} // namespace testing::service
