// The look-ups and clean-up every test program of the tree shares (ktest.h): the GoogleTest
// programs through their main (test_main.cpp), the edit fuzzers (tests/editfuzz) on their own.
#include <ftw.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/ktest.h"

namespace ktest {
namespace {

std::mutex missing_lock;
std::set<std::string> missing;  // found missing since forget_missing_tools

}  // namespace

bool have_tool(const std::string& tool) {
  const std::string command = "command -v '" + tool + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) == 0) return true;
  std::lock_guard<std::mutex> hold(missing_lock);
  missing.insert(tool);
  return false;
}

std::string missing_tools() {
  std::lock_guard<std::mutex> hold(missing_lock);
  std::string list;
  for (const std::string& tool : missing) list += (list.empty() ? "" : ", ") + tool;
  return list;
}

void forget_missing_tools() {
  std::lock_guard<std::mutex> hold(missing_lock);
  missing.clear();
}

bool under_ci() {
  const char* ci = std::getenv("CI");
  if (ci == nullptr) return false;
  std::string value(ci);
  for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return !value.empty() && value != "0" && value != "false";
}

namespace {

std::mutex exit_folders_lock;
std::vector<std::string>* exit_folders;  // never destroyed: the exit handler reads it
pid_t exit_folders_owner;

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  std::remove(path);  // a folder once it is empty (the walk gives what it holds first)
  return 0;
}

void remove_exit_folders() {
  if (getpid() != exit_folders_owner) return;
  for (const std::string& dir : *exit_folders) nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

void remove_at_exit(const std::string& dir) {
  std::lock_guard<std::mutex> hold(exit_folders_lock);
  if (!exit_folders) {
    exit_folders = new std::vector<std::string>;
    exit_folders_owner = getpid();
    std::atexit(remove_exit_folders);
  }
  exit_folders->push_back(dir);
}

}  // namespace ktest
