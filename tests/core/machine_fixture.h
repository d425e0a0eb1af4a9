// A fresh machine for every test: state zeroed, power on, log emptied.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "core/cpu.h"
#include "core/log.h"
#include "core/machine.h"
#include "core/run.h"

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Machine = MachineState{};
    Machine.power = true;
    SetDebugSink(nullptr);
    SetPaced(false);
    SetInstructionLimit(0);
    TakePendingLog();
  }
  void TearDown() override {
    SetDebugSink(stdout);
    SetPaced(true);
  }

  // Places hwords from `address` on.
  static void Load(uint32_t address, std::initializer_list<uint32_t> hwords) {
    for (uint32_t h : hwords) Machine.memory[address++] = h;
  }
  // Stores a full word (sign, 35-bit magnitude) at an even address.
  static void SetWord(uint32_t address, uint32_t sign, uint64_t magnitude) {
    StoreRegister(Register{sign, magnitude}, 1, address);
  }
  static Register Word(uint32_t address) {
    ReadOperand(1, address);
    return Machine.mr;
  }
  // Executes one instruction as the run loop does.
  static void Step(uint32_t hword) {
    Machine.memory[Machine.ic] = hword;
    Machine.ir = hword;
    ExecuteInstruction(false);
  }
};
