#include "kiv-host/net/response_head.h"

#include <algorithm>

namespace kiv_host::net {

namespace {

std::string_view head_trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

char head_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

ResponseHeadReader::Line ResponseHeadReader::read(std::string_view raw) {
    const std::string_view line = head_trim(raw);
    if (line.substr(0, 5) == "HTTP/") {
        m_headers.clear();
        const size_t space = line.find(' ');
        const std::string_view rest =
            space == std::string_view::npos ? std::string_view() : head_trim(line.substr(space + 1));
        unsigned code = 0;
        size_t digits = 0;
        while (digits < rest.size() && digits < 3 && rest[digits] >= '0' && rest[digits] <= '9')
            code = code * 10 + unsigned(rest[digits++] - '0');
        m_status = uint16_t(code);
        m_status_text = std::string(head_trim(rest.substr(digits)));
        return Line::Status;
    }
    if (line.empty()) return Line::End;
    if ((raw.front() == ' ' || raw.front() == '\t') && !m_headers.empty()) {
        m_headers.back().second += ' ';
        m_headers.back().second += line;
        return Line::Field;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return Line::Ignored;
    m_headers.emplace_back(std::string(head_trim(line.substr(0, colon))),
                           std::string(head_trim(line.substr(colon + 1))));
    return Line::Field;
}

bool ResponseHeadReader::has(std::string_view name) const {
    return std::any_of(m_headers.begin(), m_headers.end(), [name](const auto& field) {
        return field.first.size() == name.size() &&
               std::equal(name.begin(), name.end(), field.first.begin(),
                          [](char a, char b) { return head_lower(a) == head_lower(b); });
    });
}

kiv_core::platform::HttpHead ResponseHeadReader::take() {
    kiv_core::platform::HttpHead head;
    head.status = m_status;
    head.status_text = m_status_text;
    head.headers = std::move(m_headers);
    m_headers.clear();
    return head;
}

}  // namespace kiv_host::net
