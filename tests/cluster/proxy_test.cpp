// The whole shape: two instances behind a real nginx (Debian's nginx-light, started here on
// loopback with the balancing of deploy/nginx) and one PostgreSQL. Reads are spread over both
// instances, an administration write through the proxy reaches every page of both, and one
// instance stopped gracefully under load costs no request (nginx retries on the other), then
// comes back and takes its share again.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/cluster/cluster.h"

namespace blog::tests::cluster {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::http::testing::Connection;
using platform::http::testing::Request;

// nginx on 127.0.0.1:port in front of `upstreams`, in a folder of its own; stopped (by its
// process id) when the object goes away.
class Nginx {
 public:
  static platform::error::Result<std::unique_ptr<Nginx>> Start(int port,
                                                               const std::vector<int>& upstreams) {
    std::unique_ptr<Nginx> n(new Nginx());
    n->port_ = port;
    char tmpl[] = "/tmp/quorvale-nginx.XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return platform::error::Fail("mkdtemp failed");
    n->dir_ = tmpl;
    fs::create_directories(n->dir_ / "tmp");
    fs::permissions(n->dir_, fs::perms::all);
    fs::permissions(n->dir_ / "tmp", fs::perms::all);
    std::ofstream(n->dir_ / "nginx.conf") << Config(n->dir_, port, upstreams);
    const std::string binary = fs::exists("/usr/sbin/nginx") ? "/usr/sbin/nginx" : "nginx";
    n->pid_ = ::fork();
    if (n->pid_ == 0) {
      const std::string prefix = n->dir_.string() + "/";
      const std::string conf = (n->dir_ / "nginx.conf").string();
      const std::string errors = (n->dir_ / "error.log").string();
      ::execlp(binary.c_str(), binary.c_str(), "-p", prefix.c_str(), "-c", conf.c_str(), "-e",
               errors.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 1000; ++i) {
      if (Connection::Open(port, 1s)) return n;
      int status = 0;
      if (::waitpid(n->pid_, &status, WNOHANG) == n->pid_) {
        n->pid_ = -1;
        return platform::error::Fail("nginx exited: " + n->Errors());
      }
      std::this_thread::sleep_for(10ms);
    }
    return platform::error::Fail("nginx did not listen: " + n->Errors());
  }

  ~Nginx() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  int Port() const { return port_; }
  std::string Errors() const {
    std::ifstream in(dir_ / "error.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  Nginx() = default;

  // The balancing of deploy/nginx/quorvale.conf, on plain HTTP and loopback.
  static std::string Config(const fs::path& dir, int port, const std::vector<int>& upstreams) {
    std::string servers;
    for (int p : upstreams) {
      servers += "    server 127.0.0.1:" + std::to_string(p) + " max_fails=1 fail_timeout=2s;\n";
    }
    const std::string tmp = (dir / "tmp").string();
    return std::string(::geteuid() == 0 ? "user root;\n" : "") +
           "worker_processes 2;\ndaemon off;\nmaster_process on;\n"
           "pid " +
           (dir / "nginx.pid").string() +
           ";\n"
           "events { worker_connections 1024; }\n"
           "http {\n"
           "  access_log off;\n"
           "  client_body_temp_path " +
           tmp + ";\n  proxy_temp_path " + tmp +
           ";\n"
           "  fastcgi_temp_path " +
           tmp + ";\n  uwsgi_temp_path " + tmp +
           ";\n"
           "  scgi_temp_path " +
           tmp +
           ";\n"
           "  upstream quorvale {\n" +
           servers +
           "    keepalive 16;\n  }\n"
           "  server {\n"
           "    listen 127.0.0.1:" +
           std::to_string(port) +
           ";\n"
           "    client_max_body_size 4m;\n"
           "    location / {\n"
           "      proxy_pass http://quorvale;\n"
           "      proxy_http_version 1.1;\n"
           "      proxy_set_header Connection \"\";\n"
           "      proxy_set_header Host $host;\n"
           "      proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;\n"
           "      proxy_next_upstream error timeout http_502 http_503;\n"
           "      proxy_connect_timeout 2s;\n"
           "    }\n"
           "  }\n"
           "}\n";
  }

  int port_ = 0;
  pid_t pid_ = -1;
  fs::path dir_;
};

// Readers that keep asking for the main page through the proxy until told to stop, each on a
// keep-alive connection of its own; every answer that is not a 200 counts as failed.
class Load {
 public:
  Load(int port, int readers) {
    for (int i = 0; i < readers; ++i) threads_.emplace_back([this, port] { Read(port); });
  }
  ~Load() { Stop(); }
  void Stop() {
    stop_ = true;
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
  }
  std::int64_t Done() const { return done_.load(); }
  std::vector<std::string> Failures() {
    std::lock_guard lock(mu_);
    return failures_;
  }

 private:
  void Read(int port) {
    std::optional<Connection> conn;
    while (!stop_) {
      if (!conn) {
        auto opened = Connection::Open(port, 10s);
        if (!opened) {
          Fail("connect: " + opened.error().Text());
          continue;
        }
        conn.emplace(std::move(*opened));
      }
      auto r = conn->Do({.target = "/"});
      if (!r) {
        Fail(r.error().Text());
        conn.reset();
        continue;
      }
      if (r->status != 200) Fail("status " + std::to_string(r->status));
      if (r->Header("Connection") == "close") conn.reset();
      ++done_;
    }
  }
  void Fail(std::string why) {
    std::lock_guard lock(mu_);
    failures_.push_back(std::move(why));
  }

  std::atomic<bool> stop_{false};
  std::atomic<std::int64_t> done_{0};
  std::mutex mu_;
  std::vector<std::string> failures_;
  std::vector<std::thread> threads_;
};

const std::string kMainPageRequests = "quorvale_http_requests_total{route=\"/\",status=\"2xx\"}";

bool Shows(int port, const std::string& title) {
  for (const char* page : {"/", "/article/a", "/tag/t"}) {
    const Response r = Get(port, page);
    if (r.status != 200 || r.body.find(title) == std::string::npos) return false;
  }
  return true;
}

TEST(ClusterBehindNginx, BalancedCoherentAndStoppedWithoutAFailedRequest) {
  const int proxy_port = FreePort();
  const std::string origin = "http://127.0.0.1:" + std::to_string(proxy_port);
  // Behind the proxy the public origin is the proxy's; nginx sends `Host: 127.0.0.1`.
  auto started = Cluster::Start(2, {{"PUBLIC_URL", origin}});
  ASSERT_TRUE(started) << started.error().Text();
  Cluster& cluster = **started;
  const std::string id = cluster.Scalar(
      "INSERT INTO article (url, publish_time, title, text, is_active) VALUES "
      "('a', '2026-12-01 12:00:00+00', 'Первая версия', '<p>Текст</p>', true) RETURNING id");
  const std::string tag =
      cluster.Scalar("INSERT INTO tag (url, tag) VALUES ('t', 'Тег') RETURNING id");
  cluster.Scalar("INSERT INTO article_tag (article_id, tag_id) VALUES (" + id + ", " + tag +
                 ") RETURNING tag_id");
  auto nginx = Nginx::Start(proxy_port, {cluster.Port(0), cluster.Port(1)});
  ASSERT_TRUE(nginx) << nginx.error().Text();

  // Reads are spread over both instances.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(Get(proxy_port, "/").status, 200);
  // Counted once each answer is out: the last ones may show a moment after the client has them.
  double first = 0, second = 0;
  EXPECT_TRUE(Await(
      [&] {
        first = Metric(cluster.Port(0), kMainPageRequests).value_or(0);
        second = Metric(cluster.Port(1), kMainPageRequests).value_or(0);
        return first + second == 100;
      },
      10s))
      << first << " + " << second;
  EXPECT_GE(first, 25) << "nginx sent " << first << " of 100 reads to the first instance";
  EXPECT_GE(second, 25) << "nginx sent " << second << " of 100 reads to the second instance";

  // A write through the proxy, as the owner's browser sends it, reaches every page of both.
  ASSERT_TRUE(Shows(cluster.Port(0), "Первая версия") && Shows(cluster.Port(1), "Первая версия"));
  const Response saved = AdminPost(proxy_port, "/admin/article/edit/" + id,
                                   ArticleForm("a", "Вторая версия", {tag}), {{"Origin", origin}});
  ASSERT_EQ(saved.status, 302) << saved.body;
  for (std::size_t i = 0; i < 2; ++i) {
    const auto took = Await([&] { return Shows(cluster.Port(i), "Вторая версия"); }, 10s);
    ASSERT_TRUE(took) << "instance " << i << " never showed the write";
    RecordProperty("propagation_us_" + std::to_string(i), std::to_string(took->count()));
  }

  // One instance stopped gracefully under load, then started again: not one failed request.
  Load load(proxy_port, 6);
  ASSERT_TRUE(Await([&] { return load.Done() >= 300; }, 30s));
  cluster.Instance(0).Signal(SIGTERM);
  const auto status = cluster.Instance(0).WaitExit(30s);
  ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
      << cluster.Instance(0).Stderr();
  const std::int64_t at_stop = load.Done();
  ASSERT_TRUE(Await([&] { return load.Done() >= at_stop + 300; }, 30s));
  cluster.Restart(0);
  // Back in the rotation: the new process answers its share of the load.
  EXPECT_TRUE(
      Await([&] { return Metric(cluster.Port(0), kMainPageRequests).value_or(0) >= 20; }, 30s))
      << "the restarted instance got no reads";
  load.Stop();
  const auto failures = load.Failures();
  RecordProperty("requests_under_load", std::to_string(load.Done()));
  RecordProperty("failed_requests", std::to_string(failures.size()));
  EXPECT_TRUE(failures.empty()) << failures.size() << " failed, first: " << failures.front()
                                << "\nnginx: " << (*nginx)->Errors();
  EXPECT_TRUE(Shows(proxy_port, "Вторая версия"));
}

}  // namespace
}  // namespace blog::tests::cluster
