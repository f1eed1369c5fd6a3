// A local configuration server for trying the kit: serves the documents under a folder as
// https://127.0.0.1:<port>/kv_core_web/zarn/external/<env>/..., with a certificate made at
// start. "{{host}}" in a served document becomes the server's own host:port, so tracking
// links in the sample configuration point back here; every request under /track/ is a
// tracking hit, answered 200 and logged. Writes "host=<host:port>" and "ca=<ca file>" lines to the
// file named by
// --info, then serves until standard input closes or it is told to stop.
//
//   sample_server <config folder> --info <file>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "support/TestHttpsServer.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "/kv_core_web/zarn/external/";
constexpr std::string_view kTrackPrefix = "/track/";
constexpr std::string_view kHostMark = "{{host}}";

void replaceAll(std::string& text, std::string_view from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

volatile std::sig_atomic_t gStop = 0;

// The file under `root` that `target` names, or nothing when the target leaves the folder
// or names no file.
std::optional<fs::path> resolve(const fs::path& root, std::string_view target) {
  if (auto q = target.find('?'); q != std::string_view::npos) target = target.substr(0, q);
  if (target.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  fs::path relative(std::string(target.substr(kPrefix.size())));
  for (const auto& part : relative)
    if (part == ".." || part == "." || part.empty()) return std::nullopt;
  std::error_code ec;
  fs::path file = fs::weakly_canonical(root / relative, ec);
  if (ec || !fs::is_regular_file(file, ec)) return std::nullopt;
  auto rel = file.lexically_relative(root);
  if (rel.empty() || *rel.begin() == "..") return std::nullopt;
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::string(argv[2]) != "--info") {
    std::cerr << "usage: sample_server <config folder> --info <file>\n";
    return 2;
  }
  const fs::path root = fs::canonical(argv[1]);
  zarn::test::TestHttpsServer server;
  server.setHandler([root, &server](const zarn::test::TestHttpsServer::Request& request) {
    zarn::test::TestHttpsServer::Reply reply;
    if (request.target.substr(0, kTrackPrefix.size()) == kTrackPrefix) {
      reply.contentType = "text/plain";
      reply.body = "ok";
      std::cout << "sample server: tracking hit " << request.method << " " << request.target
                << std::endl;
      return reply;
    }
    auto file = resolve(root, request.target);
    if (!file) {
      reply.status = 404;
      reply.contentType = "text/html";
      reply.body = "<html><body>Not found</body></html>";
    } else {
      std::ifstream in(*file, std::ios::binary);
      std::ostringstream body;
      body << in.rdbuf();
      reply.body = body.str();
      replaceAll(reply.body, kHostMark, server.host());
    }
    std::cout << "sample server: " << request.method << " " << request.target << " -> "
              << reply.status << std::endl;
    return reply;
  });
  server.start();
  {
    std::ofstream info(argv[3]);
    info << "host=" << server.host() << "\nca=" << server.caFile().string() << "\n";
  }
  std::cout << "sample server: serving " << root << " on https://" << server.host() << std::endl;
  std::signal(SIGTERM, [](int) { gStop = 1; });
  std::signal(SIGINT, [](int) { gStop = 1; });
  while (!gStop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  server.stop();
  return 0;
}
