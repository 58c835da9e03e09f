// Runs a classic BPF program over one call, as the kernel would: the instructions that
// platform/secret/seccomp_program.cpp writes, and nothing else.
#pragma once

#include <linux/filter.h>
#include <linux/seccomp.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/secret/seccomp_program.h"

// What run() gives for a program that does something the kernel would not accept or run.
inline constexpr std::uint32_t unknownAction = 0xdeadbeef;

// The action `program` gives `call`, and how many instructions it ran to get there.
struct Evaluation {
  std::uint32_t action = unknownAction;
  std::size_t steps = 0;
};

// Runs `program` over `call`.
inline Evaluation evaluate(const SeccompProgram& program, const seccomp_data& call) {
  std::uint32_t a = 0;
  Evaluation e;
  for (std::size_t pc = 0; pc < program.length; ++pc) {
    ++e.steps;
    const sock_filter& op = program.code[pc];
    switch (op.code) {
      case BPF_LD | BPF_W | BPF_ABS:
        if (op.k % 4 != 0 || op.k + 4 > sizeof call) return e;
        std::memcpy(&a, reinterpret_cast<const char*>(&call) + op.k, 4);
        break;
      case BPF_ALU | BPF_AND | BPF_K:
        a &= op.k;
        break;
      case BPF_JMP | BPF_JEQ | BPF_K:
        pc += a == op.k ? op.jt : op.jf;
        break;
      case BPF_JMP | BPF_JGE | BPF_K:
        pc += a >= op.k ? op.jt : op.jf;
        break;
      case BPF_JMP | BPF_JSET | BPF_K:
        pc += (a & op.k) != 0 ? op.jt : op.jf;
        break;
      case BPF_RET | BPF_K:
        e.action = op.k;
        return e;
      default:
        return e;
    }
  }
  return e;  // ran off the end, which the kernel would not load
}

// The action `program` gives `call`.
inline std::uint32_t run(const SeccompProgram& program, const seccomp_data& call) {
  return evaluate(program, call).action;
}
