// A trivial POST handler on a Unix socket with cpp-httplib: reads the body
// as it arrives, answers "ok". For bench/http_choice/run.sh only.
#include <httplib.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  httplib::Server server;
  const int threads = std::atoi(argv[2]);
  server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server.set_read_timeout(10, 0);
  server.set_keep_alive_max_count(1000000);
  server.Post("/scan", [](const httplib::Request&, httplib::Response& response,
                          const httplib::ContentReader& reader) {
    reader([](const char*, size_t) { return true; });
    response.set_content("ok", "text/plain");
  });
  server.set_address_family(AF_UNIX);
  ::unlink(argv[1]);
  server.listen(argv[1], 80);
  return 0;
}
