// A temporary folder of source and deck files for the assembler and the
// deck utilities, and the machine they write into.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/machine.h"
#include "core/run.h"
#include "tools/decks.h"

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/dravik-tools-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    debug_ = std::tmpfile();
    ASSERT_NE(debug_, nullptr);
    m.log.SetDebugSink(debug_);
    m.log.SetTraceSink(debug_);
  }
  void TearDown() override {
    m.log.SetDebugSink(nullptr);
    m.log.SetTraceSink(nullptr);
    if (debug_ != nullptr) std::fclose(debug_);
    std::filesystem::remove_all(dir_);
  }

  // Writes a file in the folder (subfolders created) and returns its path.
  std::string Write(const std::string& name, const std::string& text) {
    std::filesystem::path path = std::filesystem::path(dir_) / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static std::vector<uint64_t> DeckWords(const std::string& path) {
    std::vector<uint64_t> words;
    FILE* deck = std::fopen(path.c_str(), "rb");
    if (!deck) return words;
    uint64_t word;
    while (ReadDeckWord(deck, &word)) words.push_back(word);
    std::fclose(deck);
    return words;
  }

  // What went to the log's Debug and Trace channels since the last call.
  std::string TakeDebug() {
    std::fflush(debug_);
    std::string text;
    std::rewind(debug_);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, debug_)) > 0) text.append(buffer, n);
    std::fclose(debug_);
    debug_ = std::tmpfile();
    m.log.SetDebugSink(debug_);
    m.log.SetTraceSink(debug_);
    return text;
  }

  Machine m;
  std::string dir_;
  FILE* debug_ = nullptr;
};
