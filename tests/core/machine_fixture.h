// A fresh machine for every test: state zeroed, power on, unpaced, silent
// diagnostics.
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
    m.power = true;
    SetPaced(m, false);
  }

  // Places hwords from `address` on.
  void Load(uint32_t address, std::initializer_list<uint32_t> hwords) {
    for (uint32_t h : hwords) m.memory[address++] = h;
  }
  // Stores a full word (sign, 35-bit magnitude) at an even address.
  void SetWord(uint32_t address, uint32_t sign, uint64_t magnitude) {
    StoreRegister(m, Register{sign, magnitude}, 1, address);
  }
  Register Word(uint32_t address) {
    ReadOperand(m, 1, address);
    return m.mr;
  }
  // Executes one instruction as the run loop does; returns its charge (µs).
  int32_t Step(uint32_t hword) {
    m.memory[m.ic] = hword;
    m.ir = hword;
    return ExecuteInstruction(m, false);
  }

  Machine m;
};
