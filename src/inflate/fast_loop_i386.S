// The 32-bit build's fast symbol loop for processors with BMI2 (and the
// SSE2 and SSSE3 that every such processor has), written out by hand so
// that the bit buffer, its count, the input and output positions and the
// slot words stay in the seven registers through the match path, which
// the compiler's build of DecodeFastNarrow keeps on the stack. It does
// what DecodeFastNarrow does, step for step: the same fills at the same
// points, the same stops, the same bit state where it ends; the C++ side
// (DecodeFastAssembly in decode_symbols.cpp) sets up its frame, copies what
// it leaves (a match that fills the window, a source that runs over the
// ring's end) and carries on from where it stops.
//
// Registers, through the whole loop:
//   esi  IN    the next byte of the block to fill the buffer from
//   edi  OUT   the next byte of the window to write
//   ebx  BUF   the bit buffer, its next bit lowest
//   ecx  CNT   the bits held; only its low byte is exact (see below)
//   edx  WORD  the slot word of the code at the buffer's bottom, then the
//              length of a match, then the end of its copy
//   eax  NEXT  the root slot of the literal/length code after WORD's, looked
//              up before the branch on what WORD is; then a match's distance
//              and its source; else a scratch register
//   ebp  DIST  the distance code's root slot, looked up there too, then the
//              slot of the code after a match; else a scratch register
//
// The bit buffer: after a fill the count holds 24 to 31 bits and all 32
// bits of the buffer are the input's, those above the count the low bits
// of the next byte, which the next fill ORs in again. A code may be looked
// up on bits past the count so long as they lie within the 32 of the last
// fill: two root literals (10 bits each) and the root lookup after them,
// a length (20 bits at most) and its distance's root lookup, a distance
// (21 bits at most, its code and extra bits) and the next code's lookup.
// A slot word drops its bits in one shift, the word itself the shift, and
// the whole word comes off the count: its low byte stays exact, and the
// fills and the C++ side read no more of it.

#define IN    %esi
#define OUT   %edi
#define BUF   %ebx
#define CNT   %ecx
#define WORD  %edx
#define WORDW %dx
#define NEXT  %eax
#define NEXTB %al
#define DIST  %ebp

// The loop's frame (FastLoopFrame in decode_symbols.cpp), at a fixed address.
#define FRAME             unspoolFastLoopFrame
#define F_NEXT            FRAME+0
#define F_BUFFER          FRAME+4
#define F_COUNT           FRAME+8
#define F_OUT             FRAME+12
#define F_IN_LIMIT        FRAME+16
#define F_OUT_LIMIT       FRAME+20
#define F_OUT_END         FRAME+24
#define F_LITERAL_TABLE   FRAME+28
#define F_DISTANCE_TABLE  FRAME+32
#define F_HANDED_ON       FRAME+36
#define F_WINDOW          FRAME+40
#define F_RING_END        FRAME+44
#define F_LENGTH          FRAME+48
#define F_DISTANCE        FRAME+52

// How the loop ended (FastLoopEnd).
#define END_LIMITS        0
#define END_OF_BLOCK      1
#define END_BAD_DATA      2
#define END_FILLS_WINDOW  3
#define END_SOURCE_WRAPS  4

// A slot word's op flags (WORD_LITERAL and the others) and ops.
#define WORD_LITERAL      0x4000
#define WORD_PAIR         0x2000
#define WORD_LINK         0x8000
#define WORD_NO_VALUE     0x2000
#define OP_END_OF_BLOCK   0x20
#define OP_LINK           0x80
#define LITERAL_HOME_MASK 1023
#define DISTANCE_HOME_MASK 127
#define DECODE_RING_SIZE  65536

// Tops the buffer up from the word at IN (FillBits): to 24 bits or more,
// IN past the whole bytes that fit.
.macro FILL scratch
    shlx    CNT, (IN), \scratch
    or      \scratch, BUF
    mov     CNT, \scratch
    not     \scratch
    shr     $3, \scratch
    and     $3, \scratch
    add     \scratch, IN
    or      $24, CNT
.endm

// Drops the bits that the slot word in \word accounts for.
.macro DROP word
    shrx    \word, BUF, BUF
    sub     \word, CNT
.endm

// \dest: the literal/length root slot of the code at the buffer's bottom.
.macro LOOKUP_LITERAL dest
    mov     BUF, \dest
    and     $LITERAL_HOME_MASK, \dest
    mov     unspoolLiteralHome(,\dest,4), \dest
.endm

// NEXT and DIST: the root slots of the literal/length code and of the
// distance code that follow WORD's bits, one of which the branch on WORD
// takes (PeekNext).
.macro PEEK
    shrx    WORD, BUF, NEXT
    mov     NEXT, DIST
    and     $LITERAL_HOME_MASK, NEXT
    mov     unspoolLiteralHome(,NEXT,4), NEXT
    and     $DISTANCE_HOME_MASK, DIST
    mov     unspoolDistanceHome(,DIST,4), DIST
.endm

// Drops a literal word's bits and stores its literal, or both of a pair,
// at OUT (a single literal's zero high byte lands on the byte ahead, not
// yet final); OUT moves past them. WORD is lost.
.macro STORE_LITERAL
    DROP    WORD
    ror     $16, WORD
    mov     WORDW, (OUT)
    bt      $29, WORD           // the pair flag, moved with the rotation
    adc     $1, OUT
.endm

// Moves 32 bytes from NEXT past OUT to OUT in two 16-byte moves, each
// read before it is written, and moves OUT past them.
.macro MOVE_32
    movdqu  (OUT,NEXT), %xmm0
    movdqu  %xmm0, (OUT)
    movdqu  16(OUT,NEXT), %xmm1
    movdqu  %xmm1, 16(OUT)
    add     $32, OUT
.endm

// Goes on to the next symbol at \top unless the window or the block is
// near its end.
.macro NEXT_SYMBOL top
    cmp     F_OUT_LIMIT, OUT
    jae     limits
    cmp     F_IN_LIMIT, IN
    jbe     \top
    jmp     limits
.endm

    .text
    .globl  unspoolRunFastLoopBmi2
    .p2align 4
// uint32_t RunFastLoopBmi2(): decodes from the frame's bit state and
// positions until one of the ends above, which it returns, with the bit
// state and positions written back to the frame.
unspoolRunFastLoopBmi2:
    push    %ebp
    push    %ebx
    push    %esi
    push    %edi
    mov     F_NEXT, IN
    mov     F_BUFFER, BUF
    mov     F_COUNT, CNT
    mov     F_OUT, OUT
    FILL    NEXT
    LOOKUP_LITERAL WORD

    .p2align 4
// A symbol whose slot is WORD, just after a fill.
symbol:
    PEEK
    test    $WORD_LITERAL, WORD
    jz      length
    // root literals, two at most before the next fill, the next code's
    // lookup ahead of it
    STORE_LITERAL
    mov     NEXT, WORD
    PEEK
    test    $WORD_LITERAL, WORD
    jz      second_not_literal
    STORE_LITERAL
    mov     NEXT, WORD
    FILL    DIST
    NEXT_SYMBOL symbol

second_not_literal:
    FILL    NEXT
    cmp     F_OUT_LIMIT, OUT
    jae     limits
    cmp     F_IN_LIMIT, IN
    ja      limits
    // WORD is a length, a link or no value; DIST is the distance's slot
    // after a root length
length:
    test    $(WORD_LINK | WORD_NO_VALUE), WORD
    jnz     length_rare
    DROP    WORD                // a root length: value and all
    shr     $16, WORD
    FILL    NEXT

// A distance code whose root slot is DIST, just after a fill; WORD is the
// match's length.
distance:
    test    $(WORD_LINK | WORD_NO_VALUE), DIST
    jnz     distance_rare
distance_value:
    // the base plus the extra bits above the code's (TakeWordValue)
    bzhi    DIST, BUF, NEXT
    DROP    DIST
    shr     $8, DIST
    shrx    DIST, NEXT, NEXT
    shr     $8, DIST
    add     DIST, NEXT          // the distance
    LOOKUP_LITERAL DIST         // the next code's slot, on bits the fill leaves
    mov     WORD, F_LENGTH      // the length waits in the frame through the fill
    FILL    WORD
    mov     F_LENGTH, WORD
    add     OUT, WORD           // the copy's end
    cmp     F_OUT_END, WORD
    jae     fills_window
    neg     NEXT
    add     OUT, NEXT           // the source
    cmp     F_WINDOW, NEXT
    jb      before_ring
    sub     OUT, NEXT           // the source from OUT: minus the distance
    cmp     $-16, NEXT
    jg      not_far

// A copy of bytes at least 16 back (or apart, at the ring's end), NEXT the
// source from OUT, to WORD: 16 at a time, 32 before any loop, each move
// reading only bytes already final; up to 31 bytes past the copy's end are
// written on, bytes ahead that no distance reaches any more (CopyWords).
copy_far:
    MOVE_32
    cmp     WORD, OUT
    jb      copy_far_more
copied:
    mov     WORD, OUT
    mov     DIST, WORD
    NEXT_SYMBOL symbol

copy_far_more:
    MOVE_32
    cmp     WORD, OUT
    jb      copy_far_more
    jmp     copied

not_far:
    cmp     $-8, NEXT
    jg      copy_near
    // 8 to 15 back: 8 at a time, 16 before any loop
    movq    (OUT,NEXT), %xmm0
    movq    %xmm0, (OUT)
    movq    8(OUT,NEXT), %xmm0
    movq    %xmm0, 8(OUT)
    add     $16, OUT
    cmp     WORD, OUT
    jae     copied
copy_eight:
    movq    (OUT,NEXT), %xmm0
    movq    %xmm0, (OUT)
    add     $8, OUT
    cmp     WORD, OUT
    jb      copy_eight
    jmp     copied

// 1 to 7 back: the copy repeats its first distance bytes, which lie
// before it. A shuffle of the 16 bytes from the source makes them a
// pattern of whole repeats, stored a whole number of repeats at a time;
// IN, not needed before the next fill, is the scratch register.
copy_near:
    push    IN
    lea     (NEXT,NEXT), IN
    lea     near_shuffles+128(,IN,8), IN
    movdqu  (OUT,NEXT), %xmm0
    pshufb  (IN), %xmm0
    mov     near_steps+32(,NEXT,4), IN
copy_near_more:
    movdqu  %xmm0, (OUT)
    add     IN, OUT
    cmp     WORD, OUT
    jb      copy_near_more
    pop     IN
    jmp     copied

// A source before the ring's start lies at its end, in the window handed
// on last, unless none has been handed on yet: a distance before the
// entry's first byte. A copy ends within the window, so only such a source
// can run over the ring's end, which is left to the C++ side.
before_ring:
    cmpl    $0, F_HANDED_ON
    je      bad_data
    add     $DECODE_RING_SIZE, NEXT
    sub     OUT, NEXT
    add     NEXT, WORD          // the source's end
    cmp     F_RING_END, WORD
    ja      source_wraps
    sub     NEXT, WORD
    jmp     copy_far

source_wraps:
    neg     NEXT
    add     $DECODE_RING_SIZE, NEXT
    mov     NEXT, F_DISTANCE    // the length is in the frame already
    mov     $END_SOURCE_WRAPS, NEXT
    jmp     leave

// A copy that fills the window, which the C++ side hands on.
fills_window:
    mov     NEXT, F_DISTANCE
    mov     $END_FILLS_WINDOW, NEXT
    jmp     leave

// A literal/length slot that is not a root literal or a root length: a
// link to a sub-table, the end of the block or no symbol (TakeLengthWord).
length_rare:
    test    $WORD_LINK, WORD
    jz      no_value
    DROP    WORD                // the root's bits, then the sub-table's slot
    mov     WORD, NEXT
    shr     $8, NEXT
    sub     $OP_LINK, NEXT      // its low byte: the sub-table's width
    bzhi    NEXT, BUF, NEXT
    shr     $16, WORD
    add     WORD, NEXT
    mov     F_LITERAL_TABLE, WORD
    mov     (WORD,NEXT,4), WORD
    test    $WORD_LITERAL, WORD
    jz      linked_not_literal
    STORE_LITERAL
    FILL    NEXT
    LOOKUP_LITERAL WORD
    NEXT_SYMBOL symbol

linked_not_literal:
    test    $WORD_NO_VALUE, WORD
    jnz     no_value
    bzhi    WORD, BUF, NEXT     // a length: its base and extra bits
    DROP    WORD
    shr     $8, WORD
    shrx    WORD, NEXT, NEXT
    shr     $8, WORD
    add     NEXT, WORD
    mov     BUF, DIST
    and     $DISTANCE_HOME_MASK, DIST
    mov     unspoolDistanceHome(,DIST,4), DIST
    FILL    NEXT
    jmp     distance

no_value:
    mov     WORD, NEXT
    shr     $8, NEXT
    cmp     $OP_END_OF_BLOCK, NEXTB
    jne     bad_data            // no symbol: its bits stay
    DROP    WORD
    mov     $END_OF_BLOCK, NEXT
    jmp     leave

// A distance slot that links to a sub-table, or no symbol.
distance_rare:
    test    $WORD_LINK, DIST
    jz      bad_data
    DROP    DIST
    mov     DIST, NEXT
    shr     $8, NEXT
    sub     $OP_LINK, NEXT
    bzhi    NEXT, BUF, NEXT
    shr     $16, DIST
    add     DIST, NEXT
    mov     F_DISTANCE_TABLE, DIST
    mov     (DIST,NEXT,4), DIST
    FILL    NEXT
    test    $WORD_NO_VALUE, DIST
    jz      distance_value
bad_data:
    mov     $END_BAD_DATA, NEXT
    jmp     leave

limits:
    mov     $END_LIMITS, NEXT
leave:
    mov     IN, F_NEXT
    mov     BUF, F_BUFFER
    mov     CNT, F_COUNT
    mov     OUT, F_OUT
    pop     %edi
    pop     %esi
    pop     %ebx
    pop     %ebp
    ret

// For a distance d of 1 to 7, at 16 * (8 - d): the shuffle that repeats
// the first d bytes of 16, and at 4 * (8 - d) the whole repeats in 16.
    .section .rdata,"dr"
    .p2align 4
near_shuffles:
    .byte   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
    .byte   0, 1, 2, 3, 4, 5, 6, 0, 1, 2, 3, 4, 5, 6, 0, 1   // 7
    .byte   0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3   // 6
    .byte   0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0   // 5
    .byte   0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3   // 4
    .byte   0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0   // 3
    .byte   0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1   // 2
    .byte   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0   // 1
near_steps:
    .long   0, 14, 12, 15, 16, 15, 16, 16
