// SPDX-License-Identifier: GPL-2.0-or-later
// Encoding, decoding and the socket transport of the windows' and the
// helper's messages.
#include "wire/wire.h"

#include "common/common.h"

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::size_t header_size = 3;
constexpr std::size_t length_size = 4;

// Lowest byte first: 300 (0x12c) goes out as 2c 01 00 00.
void put_length(std::string &out, std::uint32_t n)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
}

// The caller must have checked that at least four bytes are there. Each byte passes through
// unsigned char, since a negative char would be sign-extended and set the higher bits of the
// result.
std::uint32_t get_length(std::string_view in)
{
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i)
        n |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
    return n;
}

} // namespace

std::string encode_message(const message &m)
{
    if (m.fields.size() > WIRE_MAX_FIELDS)
        return {};
    // The size is added up before anything is written, so a message over the limit costs no
    // copying. Fields of 2 and 5 bytes give 3 + (4 + 2) + (4 + 5) = 18.
    std::size_t size = header_size;
    for (const auto &f : m.fields)
        size += length_size + f.size();
    if (size > WIRE_MAX)
        return {};
    std::string out;
    out.reserve(size);
    out.push_back(static_cast<char>(WIRE_VERSION));
    out.push_back(static_cast<char>(m.kind));
    out.push_back(static_cast<char>(m.fields.size()));
    for (const auto &f : m.fields) {
        put_length(out, static_cast<std::uint32_t>(f.size()));
        out += f;
    }
    return out;
}

std::optional<message> decode_message(std::string_view bytes)
{
    if (bytes.size() < header_size || bytes.size() > WIRE_MAX)
        return std::nullopt;
    if (static_cast<std::uint8_t>(bytes[0]) != WIRE_VERSION)
        return std::nullopt;
    message m;
    m.kind = static_cast<std::uint8_t>(bytes[1]);
    std::size_t count = static_cast<std::uint8_t>(bytes[2]);
    if (count > WIRE_MAX_FIELDS)
        return std::nullopt;
    std::string_view rest = bytes.substr(header_size);
    for (std::size_t i = 0; i < count; ++i) {
        if (rest.size() < length_size)
            return std::nullopt;
        std::uint32_t n = get_length(rest);
        rest.remove_prefix(length_size);
        // The length comes from the sender, so it is held against the bytes left before it is
        // used. A field of length 0 passes and becomes an empty string.
        if (n > rest.size())
            return std::nullopt;
        m.fields.emplace_back(rest.substr(0, n));
        rest.remove_prefix(n);
    }
    // Bytes after the last field mean the sender and we disagree on the format.
    if (!rest.empty())
        return std::nullopt;
    return m;
}

bool send_bytes(int socket, std::string_view bytes, const std::vector<int> &fds)
{
    // Keeps the memcpy below within the control buffer, which has room for WIRE_MAX_FDS
    // descriptors.
    if (fds.size() > WIRE_MAX_FDS) {
        errno = EMSGSIZE;
        return false;
    }
    iovec iov{const_cast<char *>(bytes.data()), bytes.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * WIRE_MAX_FDS)] = {};
    if (!fds.empty()) {
        msg.msg_control = control;
        // Covers just the descriptors being sent, not the whole buffer.
        msg.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
        cmsghdr *c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
    }
    ssize_t sent;
    do {
        // With MSG_NOSIGNAL a closed peer shows up as EPIPE instead of a SIGPIPE that could end
        // the process.
        sent = sendmsg(socket, &msg, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(bytes.size());
}

bool send_message(int socket, const message &m, const std::vector<int> &fds)
{
    std::string bytes = encode_message(m);
    // Even a message without fields encodes to three bytes, so empty can only mean a broken limit.
    if (bytes.empty()) {
        errno = EMSGSIZE;
        return false;
    }
    return send_bytes(socket, bytes, fds);
}

std::optional<message> receive_message(int socket, std::vector<int> &fds, bool *peer_gone)
{
    // Descriptors already in the vector are forgotten, not closed; the caller must be done with
    // them.
    fds.clear();
    if (peer_gone != nullptr)
        *peer_gone = false;
    // One byte more than the limit shows an oversized message as cut.
    std::string bytes(WIRE_MAX + 1, '\0');
    iovec iov{bytes.data(), bytes.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * WIRE_MAX_FDS)] = {};
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t got;
    do {
        // Close-on-exec is set as the descriptors arrive, so a program started later does not
        // inherit them.
        got = recvmsg(socket, &msg, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    // Descriptors are collected before the message is judged, because by now they are open in this
    // process and the failure paths below can close only those listed in fds.
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        // What follows the control header is an array of ints: 8 bytes of payload are 2
        // descriptors where an int takes 4.
        std::size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < n; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            fds.push_back(fd);
        }
    }
    // EAGAIN means only that nothing is waiting, so the peer is not reported gone.
    if (peer_gone != nullptr)
        *peer_gone = got == 0 || (got < 0 && errno != EAGAIN);
    // MSG_CTRUNC means some descriptors did not fit, so the rest are given up too. A message of
    // exactly WIRE_MAX + 1 bytes is not flagged as cut; decode_message refuses it by its size.
    if (got <= 0 || (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) {
        close_all(fds);
        return std::nullopt;
    }
    // Without this the buffer's unused zeros would count as bytes after the last field and the
    // message would be refused.
    bytes.resize(static_cast<std::size_t>(got));
    auto m = decode_message(bytes);
    if (!m)
        close_all(fds);
    return m;
}
