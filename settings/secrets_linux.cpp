// Secret values encrypted with AES-256-GCM under the per-user master key.
#include "settings/secrets.h"

#include "settings/master_key_linux.h"

#include <QByteArray>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <memory>

namespace {

// A protected blob is the nonce, then the encrypted text, then the tag. GCM adds no padding, so a
// text of 10 bytes gives 12 + 10 + 16 = 38 bytes, with the tag at offset 22.
constexpr int NONCE_SIZE = 12;
constexpr int TAG_SIZE = 16;

const char* const SCHEME = "aes-256-gcm";

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The tag text is bound in as associated data, so a value cannot be passed off under another
// scheme.
std::optional<std::string> encrypt(const MasterKey& key, const std::string& plain) {
    // Each value needs a nonce of its own: GCM loses both its secrecy and its tamper check once a
    // nonce repeats under one key. It is stored in the clear because decrypt needs it again.
    unsigned char nonce[NONCE_SIZE];
    if (RAND_bytes(nonce, NONCE_SIZE) != 1) return std::nullopt;
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    const std::string aad = protected_secret_tag(SCHEME);
    QByteArray blob(NONCE_SIZE + int(plain.size()) + TAG_SIZE, '\0');
    auto* out = reinterpret_cast<unsigned char*>(blob.data());
    std::memcpy(out, nonce, NONCE_SIZE);
    int len = 0, final_len = 0;
    // GCM fixes the order: associated data first, with no output buffer, then the text, and the
    // tag can be fetched only after the final step.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len,
                          reinterpret_cast<const unsigned char*>(aad.data()),
                          int(aad.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out + NONCE_SIZE, &len,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          int(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out + NONCE_SIZE + len, &final_len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TAG_SIZE,
                            out + NONCE_SIZE + plain.size()) != 1)
        return std::nullopt;
    return encode_protected_secret(SCHEME, blob);
}

// The blob must hold at least 28 bytes, which unprotect_secret checks; a shorter one would make
// `text_size` negative.
std::optional<std::string> decrypt(const MasterKey& key, const QByteArray& blob) {
    const auto* in = reinterpret_cast<const unsigned char*>(blob.constData());
    const int text_size = int(blob.size()) - NONCE_SIZE - TAG_SIZE;
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    const std::string aad = protected_secret_tag(SCHEME);
    std::string plain(size_t(text_size), '\0');
    unsigned char tag[TAG_SIZE];
    std::memcpy(tag, in + NONCE_SIZE + text_size, TAG_SIZE);
    int len = 0, final_len = 0;
    // The final step compares the tag, so the tag must be set before it. Until then `plain` holds
    // unverified bytes and must not leave this function.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), in) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &len,
                          reinterpret_cast<const unsigned char*>(aad.data()),
                          int(aad.size())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                          in + NONCE_SIZE, text_size) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TAG_SIZE, tag) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len,
                            &final_len) != 1)
        return std::nullopt;
    return plain;
}

} // namespace

std::optional<std::string> protect_secret(const std::string& plain) {
    const std::optional<MasterKey> key = master_key_for_protect();
    if (!key) return std::nullopt;
    return encrypt(*key, plain);
}

std::optional<std::string> unprotect_secret(const std::string& stored) {
    const std::optional<QByteArray> blob = decode_protected_secret(stored, SCHEME);
    if (!blob || blob->size() < NONCE_SIZE + TAG_SIZE) return std::nullopt;
    // A key that does not fit fails at the tag, and the next one is tried. An empty text is a
    // result too: it comes back as an empty string, not as none.
    for (const MasterKey& key : master_keys_for_unprotect())
        if (std::optional<std::string> plain = decrypt(key, *blob)) return plain;
    return std::nullopt;
}
