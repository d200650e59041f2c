#pragma once
// The server side of the WebSocket tests, written here on blocking sockets: the opening handshake
// (its accept key computed on its own, not by the code under test), unmasked server frames and
// masked client frames read back, over plain TCP or over TLS with a test certificate authority
// made at test time with OpenSSL.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "kiv-core/tests/net/net_support.h"

namespace kiv_core::runtime::testing {

// A connection's two directions, plain or through TLS.
class Peer {
public:
    Peer(int fd, SSL* ssl) : m_fd(fd), m_ssl(ssl) {}
    ~Peer() {
        if (m_ssl) SSL_free(m_ssl);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Exactly `n` bytes, fewer when the input ended.
    std::string read(size_t n) {
        if (!m_ssl) return read_exact(m_fd, n);
        std::string out(n, '\0');
        size_t got = 0;
        while (got < n) {
            const int r = SSL_read(m_ssl, out.data() + got, int(n - got));
            if (r <= 0) break;
            got += size_t(r);
        }
        out.resize(got);
        return out;
    }
    bool write(std::string_view data) {
        if (!m_ssl) return send_all(m_fd, data);
        while (!data.empty()) {
            const int w = SSL_write(m_ssl, data.data(), int(data.size()));
            if (w <= 0) return false;
            data.remove_prefix(size_t(w));
        }
        return true;
    }
    // The request head, up to its blank line.
    std::string read_head() {
        std::string head;
        while (!head.ends_with("\r\n\r\n")) {
            std::string c = read(1);
            if (c.empty()) return head;
            head += c;
        }
        return head;
    }
    // Answers a request head with the switching response; `extra` lines go before the blank line.
    bool accept(const std::string& head, std::string_view extra = {}) {
        const std::string key = header(head, "Sec-WebSocket-Key");
        return write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Accept: " +
                     accept_key(key) + "\r\n" + std::string(extra) + "\r\n");
    }
    // The handshake: the request head read and answered.
    std::string handshake() {
        std::string head = read_head();
        accept(head);
        return head;
    }

    // A server frame (never masked).
    bool send_frame(uint8_t opcode, std::string_view payload, bool fin = true) {
        std::string frame;
        frame.push_back(char((fin ? 0x80 : 0) | opcode));
        const size_t n = payload.size();
        if (n < 126) {
            frame.push_back(char(n));
        } else if (n <= 0xFFFF) {
            frame.push_back(char(126));
            frame.push_back(char(n >> 8));
            frame.push_back(char(n & 0xFF));
        } else {
            frame.push_back(char(127));
            for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(char((uint64_t(n) >> shift) & 0xFF));
        }
        frame.append(payload);
        return write(frame);
    }
    bool send_text(std::string_view text) { return send_frame(1, text); }
    bool send_close(uint16_t code, std::string_view reason) {
        std::string payload{char(code >> 8), char(code & 0xFF)};
        payload.append(reason);
        return send_frame(8, payload);
    }

    struct Frame {
        uint8_t opcode = 0;
        bool fin = false;
        bool masked = false;
        std::string payload;
    };
    // The next client frame, unmasked; none when the input ended.
    std::optional<Frame> next_frame() {
        std::string head = read(2);
        if (head.size() < 2) return std::nullopt;
        Frame f;
        f.fin = head[0] & 0x80;
        f.opcode = head[0] & 0x0F;
        f.masked = head[1] & 0x80;
        uint64_t n = uint8_t(head[1]) & 0x7F;
        if (n == 126) {
            std::string ext = read(2);
            n = (uint64_t(uint8_t(ext[0])) << 8) | uint8_t(ext[1]);
        } else if (n == 127) {
            std::string ext = read(8);
            n = 0;
            for (char c : ext) n = (n << 8) | uint8_t(c);
        }
        std::string mask = f.masked ? read(4) : std::string();
        f.payload = read(size_t(n));
        if (f.masked)
            for (size_t i = 0; i < f.payload.size(); ++i) f.payload[i] = char(f.payload[i] ^ mask[i % 4]);
        return f;
    }
    // Echoes data frames; answers pings; answers a close and returns its frame.
    std::optional<Frame> echo() {
        for (;;) {
            auto f = next_frame();
            if (!f) return std::nullopt;
            if (f->opcode == 1 || f->opcode == 2) send_frame(f->opcode, f->payload);
            else if (f->opcode == 9) send_frame(10, f->payload);
            else if (f->opcode == 8) {
                send_frame(8, f->payload);
                return f;
            }
        }
    }

    static std::string header(const std::string& head, std::string_view name) {
        std::string lower_head = head;
        std::string lower_name(name);
        for (char& c : lower_head) c = char(std::tolower(static_cast<unsigned char>(c)));
        for (char& c : lower_name) c = char(std::tolower(static_cast<unsigned char>(c)));
        const size_t at = lower_head.find("\r\n" + lower_name + ":");
        if (at == std::string::npos) return {};
        const size_t start = at + 3 + lower_name.size();
        const size_t end = head.find("\r\n", start);
        std::string value = head.substr(start, end - start);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        return value;
    }
    static std::string accept_key(const std::string& key) {
        const std::string joined = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
        unsigned char digest[SHA_DIGEST_LENGTH];
        SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
        unsigned char out[64] = {};
        const int n = EVP_EncodeBlock(out, digest, sizeof digest);
        return std::string(reinterpret_cast<char*>(out), size_t(n));
    }

private:
    int m_fd;
    SSL* m_ssl;
};

// A certificate authority made for one test, with a server certificate it signed for the given
// names; its certificate is written to a file the client can be told to trust.
class TestAuthority {
public:
    explicit TestAuthority(std::string_view dns, std::string_view ip = "127.0.0.1") {
        m_ca_key = EVP_EC_gen("P-256");
        m_ca = make_cert("kiv test authority", m_ca_key, nullptr, m_ca_key, true, {});
        m_key = EVP_EC_gen("P-256");
        const std::string names = fmt::format("DNS:{},IP:{}", dns, ip);
        m_cert = make_cert("kiv test server", m_key, m_ca, m_ca_key, false, names);
        m_dir = std::filesystem::temp_directory_path() / fmt::format("kiv-ca-{}", ::getpid());
        std::filesystem::create_directories(m_dir);
        m_ca_file = (m_dir / "ca.pem").string();
        FILE* f = std::fopen(m_ca_file.c_str(), "w");
        PEM_write_X509(f, m_ca);
        std::fclose(f);
        m_server = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(m_server, m_cert);
        SSL_CTX_use_PrivateKey(m_server, m_key);
    }
    ~TestAuthority() {
        SSL_CTX_free(m_server);
        X509_free(m_cert);
        X509_free(m_ca);
        EVP_PKEY_free(m_key);
        EVP_PKEY_free(m_ca_key);
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    TestAuthority(const TestAuthority&) = delete;
    TestAuthority& operator=(const TestAuthority&) = delete;

    const std::string& ca_file() const { return m_ca_file; }
    // The authority's own certificate as PEM text.
    std::string ca_pem() const {
        BIO* out = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(out, m_ca);
        char* data = nullptr;
        const long size = BIO_get_mem_data(out, &data);
        std::string text(data, size_t(size));
        BIO_free(out);
        return text;
    }
    // The server side of TLS on an accepted connection; null when the client gave up.
    SSL* accept(int fd) const {
        SSL* ssl = SSL_new(m_server);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) {
            SSL_free(ssl);
            return nullptr;
        }
        return ssl;
    }

private:
    static X509* make_cert(std::string_view common_name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, bool ca,
                           std::string_view names) {
        X509* cert = X509_new();
        X509_set_version(cert, 2);
        static long serial = 1;
        ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(std::string(common_name).c_str()), -1, -1, 0);
        X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
        X509V3_CTX ctx;
        X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
        const auto add = [&](int nid, const std::string& value) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
            X509_add_ext(cert, ext, -1);
            X509_EXTENSION_free(ext);
        };
        if (ca) {
            add(NID_basic_constraints, "critical,CA:TRUE");
            add(NID_key_usage, "critical,keyCertSign,cRLSign");
        } else {
            add(NID_basic_constraints, "CA:FALSE");
            add(NID_ext_key_usage, "serverAuth");
            add(NID_subject_alt_name, std::string(names));
        }
        X509_sign(cert, issuer_key, EVP_sha256());
        return cert;
    }

    EVP_PKEY* m_ca_key = nullptr;
    X509* m_ca = nullptr;
    EVP_PKEY* m_key = nullptr;
    X509* m_cert = nullptr;
    SSL_CTX* m_server = nullptr;
    std::filesystem::path m_dir;
    std::string m_ca_file;
};

}  // namespace kiv_core::runtime::testing
