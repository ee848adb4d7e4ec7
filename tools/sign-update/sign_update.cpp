// Signs release archives for the updater (minisign format, Ed25519).
//
//   velkamo-sign-update keygen SECRET_FILE PUBLIC_FILE
//   velkamo-sign-update sign SECRET_FILE ARCHIVE        writes ARCHIVE.minisig
//   velkamo-sign-update verify PUBLIC_FILE ARCHIVE      checks ARCHIVE.minisig
//
// The secret key file is not encrypted: keep it off shared disks. The build
// setting VELKAMO_UPDATER_PUBKEY takes the public key file in base64
// (`base64 -w0 PUBLIC_FILE`).
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>

#include "shell/update/signature.hpp"

using namespace velkamo::shell::update;

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& text, mode_t mode) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out || !(out << text) || !(out.flush())) throw std::runtime_error("cannot write " + path);
  out.close();
  ::chmod(path.c_str(), mode);
}

std::string base_name(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int usage() {
  std::cerr << "usage: velkamo-sign-update keygen SECRET PUBLIC | sign SECRET ARCHIVE | verify PUBLIC ARCHIVE\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return usage();
  std::string cmd = argv[1];
  try {
    if (cmd == "keygen") {
      auto [sk, pk] = generate_key_pair();
      write_file(argv[2], secret_key_file(sk), 0600);
      write_file(argv[3], public_key_file(pk), 0644);
    } else if (cmd == "sign") {
      std::string why;
      auto sk = parse_secret_key(read_file(argv[2]), &why);
      if (!sk) throw std::runtime_error(why);
      std::string archive = argv[3];
      std::string comment = "timestamp:" + std::to_string(std::time(nullptr)) + "\tfile:" + base_name(archive);
      write_file(archive + ".minisig", sign(*sk, read_file(archive), comment), 0644);
    } else if (cmd == "verify") {
      std::string why;
      auto pk = parse_public_key(read_file(argv[2]), &why);
      if (!pk) throw std::runtime_error(why);
      std::string archive = argv[3];
      if (auto bad = verify(*pk, read_file(archive + ".minisig"), read_file(archive))) throw std::runtime_error(*bad);
      std::cout << "signature verified\n";
    } else {
      return usage();
    }
  } catch (const std::exception& e) {
    std::cerr << "velkamo-sign-update: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
