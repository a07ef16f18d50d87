// The checking thunk. It pushes the arguments last to first, loads marker values into the
// callee-saved registers, calls, then compares ESP with its value before the pushes and the
// registers with their markers. Its own frame is found again through EBP, which the callee keeps.
#include "host/contract/stdcall_check.h"

asm(R"(
    .text
    .globl _tarvek_call_checked
_tarvek_call_checked:
    pushl %ebp
    movl  %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    subl  $4, %esp
    movl  %esp, -16(%ebp)        # ESP before the arguments
    movl  12(%ebp), %ecx         # count
    movl  16(%ebp), %edx         # arguments
1:  testl %ecx, %ecx
    jz    2f
    pushl -4(%edx,%ecx,4)
    decl  %ecx
    jmp   1b
2:  movl  8(%ebp), %eax
    movl  $0x5EB05EB0, %ebx
    movl  $0x51E051E0, %esi
    movl  $0xD1ED1ED1, %edi
    call  *%eax
    movl  %esp, %ecx
    subl  -16(%ebp), %ecx
    movl  20(%ebp), %edx
    movl  %ecx, (%edx)           # stack delta
    xorl  %ecx, %ecx
    cmpl  $0x5EB05EB0, %ebx
    jne   3f
    cmpl  $0x51E051E0, %esi
    jne   3f
    cmpl  $0xD1ED1ED1, %edi
    jne   3f
    incl  %ecx
3:  movl  24(%ebp), %edx
    movl  %ecx, (%edx)           # registers kept
    movl  -16(%ebp), %esp
    addl  $4, %esp
    popl  %edi
    popl  %esi
    popl  %ebx
    popl  %ebp
    ret
)");
