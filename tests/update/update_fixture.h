// Helpers of the updater tests: shell steps, a minisign key pair made with the minisign
// tool, a small tar writer for archives no well-behaved packer makes, packages made with
// tar from a folder, a snapshot of a folder tree (to prove an installation unchanged),
// and a loopback HTTPS release channel (cpp-httplib) with its own test certificate
// authority.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "core/child_run.h"
#include "core/atomic_file.h"
#include "support/test_paths.h"

namespace tavrin::testing {

namespace fs = std::filesystem;

// Our whole environment (the scratch home included) for the programs a test starts.
inline std::vector<std::string> our_environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  return env;
}

// Runs `script` with bash -e; the test fails with its output when it does.
inline std::string sh(const std::string& script) {
  auto run = run_child({"bash", "-ec", script}, std::chrono::seconds(60), our_environment());
  EXPECT_TRUE(run.ok() && run->succeeded()) << script << "\n" << (run.ok() ? run->out + run->err : run.error());
  return run.ok() ? run->out : "";
}

inline std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void spit(const fs::path& p, const std::string& bytes, fs::perms mode = fs::perms(0644)) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
  fs::permissions(p, mode);
}

// A minisign key pair without a password, in its own folder.
struct MinisignKey {
  fs::path dir;
  explicit MinisignKey(const fs::path& folder) : dir(folder) {
    fs::create_directories(dir);
    sh("minisign -G -W -p " + quoted(dir / "key.pub") + " -s " + quoted(dir / "key.sec") + " >/dev/null");
  }
  // The public key as the build setting holds it: base64 of the key file.
  std::string public_key() const { return sh("base64 -w0 " + quoted(dir / "key.pub")); }
  // The manifest's signature of `file`: base64 of its .minisig file.
  std::string sign(const fs::path& file, bool legacy = false) const {
    fs::path sig = dir / (file.filename().string() + ".minisig");
    sh("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quoted(dir / "key.sec") + " -m " + quoted(file) +
       " -x " + quoted(sig) + " -t 'tavrin test release' >/dev/null");
    return sh("base64 -w0 " + quoted(sig));
  }
};

// Writes ustar archives entry by entry, gzip-compressed on save.
class TarBuilder {
 public:
  TarBuilder& file(const std::string& name, const std::string& data, unsigned mode = 0644) {
    return entry(name, '0', data, mode);
  }
  TarBuilder& dir(const std::string& name, unsigned mode = 0755) { return entry(name, '5', "", mode); }
  TarBuilder& symlink(const std::string& name, const std::string& target) { return entry(name, '2', "", 0777, target); }
  TarBuilder& hardlink(const std::string& name, const std::string& target) { return entry(name, '1', "", 0644, target); }
  TarBuilder& special(const std::string& name, char type) { return entry(name, type, "", 0644); }
  // A pax record naming the next entry (for names past 100 bytes).
  TarBuilder& pax_path(const std::string& path) { return pax("path", path); }
  // A pax record "key=value" for the next entry.
  TarBuilder& pax(const std::string& key, const std::string& value) {
    std::string rec = " " + key + "=" + value + "\n";
    std::size_t len = rec.size() + 1;
    while (std::to_string(len).size() + rec.size() != len) ++len;
    return entry("PaxHeader", 'x', std::to_string(len) + rec, 0644);
  }
  // An entry of any type with a body, as no well-behaved packer writes a link or folder.
  TarBuilder& with_body(const std::string& name, char type, const std::string& body, const std::string& link = "") {
    return entry(name, type, body, 0755, link);
  }
  TarBuilder& gnu_long_name(const std::string& name) { return entry("././@LongLink", 'L', name + '\0', 0644); }
  TarBuilder& raw(const std::string& bytes) {
    out_ += bytes;
    return *this;
  }
  std::string bytes() const { return out_ + std::string(1024, '\0'); }
  void save_gz(const fs::path& path) const {
    gzFile gz = gzopen(path.c_str(), "wb");
    std::string all = bytes();
    gzwrite(gz, all.data(), static_cast<unsigned>(all.size()));
    gzclose(gz);
  }

 private:
  TarBuilder& entry(const std::string& name, char type, const std::string& data, unsigned mode,
                    const std::string& link = "") {
    char h[512] = {0};
    std::snprintf(h, 100, "%s", name.c_str());
    std::snprintf(h + 100, 8, "%07o", mode);
    std::snprintf(h + 108, 8, "%07o", 0);
    std::snprintf(h + 116, 8, "%07o", 0);
    std::snprintf(h + 124, 12, "%011lo", static_cast<unsigned long>(data.size()));
    std::snprintf(h + 136, 12, "%011o", 0);
    h[156] = type;
    std::snprintf(h + 157, 100, "%s", link.c_str());
    std::memcpy(h + 257, "ustar\0" "00", 8);
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    std::snprintf(h + 148, 8, "%06o", sum);
    out_.append(h, 512);
    out_ += data;
    out_.append((512 - data.size() % 512) % 512, '\0');
    return *this;
  }
  std::string out_;
};

// Every entry below `root` with its type, permission bits, link target and contents.
inline std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    std::string rel = fs::relative(it->path(), root).string();
    std::string desc = std::to_string(st.st_mode) + ":";
    if (S_ISLNK(st.st_mode)) desc += fs::read_symlink(it->path()).string();
    else if (S_ISREG(st.st_mode)) desc += slurp(it->path());
    out[rel] = desc;
  }
  return out;
}

// A certificate authority and a server certificate for 127.0.0.1, made with openssl.
struct TestAuthority {
  fs::path ca, cert, key;
  explicit TestAuthority(const fs::path& dir) : ca(dir / "ca.pem"), cert(dir / "server.pem"), key(dir / "server.key") {
    fs::create_directories(dir);
    sh("cd " + quoted(dir) +
       " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem"
       " -days 2 -subj '/CN=Tavrin Test CA' 2>/dev/null"
       " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr"
       " -subj '/CN=127.0.0.1' 2>/dev/null"
       " && printf 'subjectAltName=IP:127.0.0.1\\nbasicConstraints=CA:FALSE\\n' > ext.cnf"
       " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2"
       " -extfile ext.cnf 2>/dev/null");
  }
};

// A loopback HTTPS server with fixed answers per path; records the paths asked for.
class ReleaseChannel {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    std::size_t cut_after = std::string::npos;  // send only this many bytes of a longer body
    std::string location;                       // a redirect's target
  };

  explicit ReleaseChannel(const TestAuthority& authority)
      : server_(authority.cert.c_str(), authority.key.c_str()) {
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      Answer a;
      {
        std::lock_guard lock(mu_);
        asked_.push_back(req.path);
        auto it = answers_.find(req.path);
        if (it == answers_.end()) {
          res.status = 404;
          return;
        }
        a = it->second;
      }
      res.status = a.status;
      if (!a.location.empty()) res.set_header("Location", a.location);
      if (a.cut_after == std::string::npos) {
        res.set_content(a.body, "application/octet-stream");
        return;
      }
      auto body = std::make_shared<std::string>(a.body);
      res.set_content_provider(body->size(), "application/octet-stream",
                               [body, cut = a.cut_after](std::size_t, std::size_t, httplib::DataSink& sink) {
                                 sink.write(body->data(), cut);
                                 return false;
                               });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~ReleaseChannel() {
    server_.stop();
    thread_.join();
  }

  void set(const std::string& path, Answer answer) {
    std::lock_guard lock(mu_);
    answers_[path] = std::move(answer);
  }
  void clear() {
    std::lock_guard lock(mu_);
    answers_.clear();
    asked_.clear();
  }
  std::vector<std::string> asked() {
    std::lock_guard lock(mu_);
    return asked_;
  }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  int port() const { return port_; }

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::map<std::string, Answer> answers_;
  std::vector<std::string> asked_;
};

// The manifest of one release for this platform.
inline std::string manifest_json(const std::string& version, const std::string& url, const std::string& signature,
                                 const std::string& extra = "") {
  return "{\"version\":\"" + version + "\"" + extra + ",\"platforms\":{\"linux-x86_64\":{\"url\":\"" + url +
         "\",\"signature\":\"" + signature + "\"}}}";
}

}  // namespace tavrin::testing
