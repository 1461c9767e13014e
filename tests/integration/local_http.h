// A one-page HTTP server on 127.0.0.1 for browser tests: every request gets
// the same page. It runs on its own thread until the object goes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace testing_support {

// The constructor opens a listening socket and starts a thread that answers connections one at a
// time with the stored HTML. url() builds its address from the port learned during construction.
// Destruction raises the stop flag, waits for the thread, then closes the socket.
class LocalPage {
  public:
    explicit LocalPage(std::string html) : html_(std::move(html)) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in addr is still zero, so the kernel picks a free one; getsockname below reads
        // it back for url().
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(fd_, 16);
        socklen_t length = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
        port_ = ntohs(addr.sin_port);
        // Started last, because serve() uses fd_ at once.
        thread_ = std::thread([this] { serve(); });
    }
    ~LocalPage() {
        stop_ = true;
        // Joining comes before close, as the loop still polls fd_.
        thread_.join();
        close(fd_);
    }
    LocalPage(const LocalPage&) = delete;
    LocalPage& operator=(const LocalPage&) = delete;

    std::string url(const std::string& path = "/page.html") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 100 ms limit lets an idle loop notice stop_.
            if (poll(&p, 1, 100) <= 0) continue;
            int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            char buf[8192];
            pollfd c{client, POLLIN, 0};
            // The request is read but not parsed; a client silent for two seconds is answered
            // anyway.
            if (poll(&c, 1, 2000) > 0) {
                ssize_t ignored = read(client, buf, sizeof buf);
                (void)ignored;
            }
            std::string response =
                "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                std::to_string(html_.size()) + "\r\nConnection: close\r\n\r\n" + html_;
            ssize_t ignored = write(client, response.data(), response.size());
            (void)ignored;
            close(client);
        }
    }

    std::string html_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace testing_support
