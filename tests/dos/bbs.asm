; BBS.COM: the line handling of a DOS BBS on COM1, for korva-bridge's tests
; in DOSBox. It drives the UART through its registers as a BBS does: DTR
; and RTS in the MCR, DCD, RI, DSR and CTS in the MSR, the modem's init
; string and results, RING answered with ATA, a greeting and a menu at
; CONNECT. Hotkeys: D ends the program with errorlevel 1 for the door (the
; batch loop runs KORVA.BAT, then BBS.COM R), G says goodbye and hangs up.
; A digit on the command line (BBS 2, BBS R 2) is the node the program
; runs as, named in its greeting, so that a caller can tell the nodes of one
; BBS apart.
; Lost carrier is noticed at the menu and on the way back from the door; a
; hang-up lowers DTR once the last byte has left (LSR TEMT, and a clock tick
; more for the modem's own buffer) and keeps it low for about a second, as a
; BBS does before it sets the modem up again.
;
; Every line change, modem result and received byte is logged, one line
; each, to BBS.LOG in the current folder (opened and closed per line, so
; that the host sees each line at once):
;   START, BACK DCD n      the program starts; back from the door
;   DTR n                  its own DTR
;   DCD n, RI n, DSR n, CTS n   a change in the MSR
;   MODEM text             a modem result (echoed commands left out)
;   KEY hh                 a byte received while online, in hex
;   DOOR, GOODBYE, LOST CARRIER   what the menu did
;
; nasm -f bin -o BBS.COM bbs.asm

        cpu     8086
        org     100h

COM1    equ     3f8h
THR     equ     COM1+0
RBR     equ     COM1+0
DLL     equ     COM1+0
DLM     equ     COM1+1
IER     equ     COM1+1
FCR     equ     COM1+2
LCR     equ     COM1+3
MCR     equ     COM1+4
LSR     equ     COM1+5
MSR     equ     COM1+6

MCR_DTR equ     01h
MCR_RTS equ     02h
LSR_DR  equ     01h
LSR_THRE equ    20h
LSR_TEMT equ    40h
MSR_CTS equ     10h
MSR_DSR equ     20h
MSR_RI  equ     40h
MSR_DCD equ     80h

start:
        mov     dx, MSR
        in      al, dx
        and     al, 0f0h
        mov     [msr_last], al
        ; "R" on the command line: back from the door, the line as it was;
        ; a digit: the node.
        mov     cl, [80h]
        mov     si, 81h
        xor     bl, bl
.tail:  or      cl, cl
        jz      .parsed
        lodsb
        dec     cl
        cmp     al, '1'
        jb      .letter
        cmp     al, '9'
        ja      .letter
        mov     [s_node_digit], al
        mov     byte [s_node], ','
        jmp     .tail
.letter:
        and     al, 0dfh
        cmp     al, 'R'
        jne     .tail
        mov     bl, 1
        jmp     .tail
.parsed:
        or      bl, bl
        jz      fresh
        mov     si, s_back
        call    lb_str
        mov     al, '0'
        test    byte [msr_last], MSR_DCD
        jz      .dcd
        mov     al, '1'
.dcd:   call    lb_char
        call    lb_log
        test    byte [msr_last], MSR_DCD
        jz      hangup
        jmp     menu

fresh:
        mov     si, s_start
        call    log_str
        ; 8N1 at 115200 baud, no interrupts, FIFO on.
        mov     dx, LCR
        mov     al, 80h
        out     dx, al
        mov     dx, DLL
        mov     al, 1
        out     dx, al
        mov     dx, DLM
        xor     al, al
        out     dx, al
        mov     dx, LCR
        mov     al, 03h
        out     dx, al
        mov     dx, IER
        xor     al, al
        out     dx, al
        mov     dx, FCR
        mov     al, 07h
        out     dx, al

init:
        mov     dx, MCR
        mov     al, MCR_DTR | MCR_RTS
        out     dx, al
        mov     si, s_dtr1
        call    log_str
        mov     si, s_atz
        call    send_str
        call    wait_ok
        mov     si, s_init
        call    send_str
        call    wait_ok

wait_ring:
        call    read_result
        mov     si, s_ring
        call    line_is
        jne     wait_ring
        mov     si, s_ata
        call    send_str
answer:
        call    read_result
        mov     si, s_connect
        call    line_starts
        je      connected
        mov     si, s_nocarrier
        call    line_is
        je      wait_ring
        jmp     answer

; The result's line end is the modem's, not the caller's.
connected:
        call    watch_lines
        mov     dx, LSR
        in      al, dx
        test    al, LSR_DR
        jz      connected
        mov     dx, RBR
        in      al, dx
        cmp     al, 10
        jne     connected
online:
        mov     si, s_greeting
        call    send_str
        mov     si, s_node
        call    send_str
        mov     si, s_crlf
        call    send_str
menu:
        mov     si, s_menu
        call    send_str
.loop:  call    watch_lines
        test    byte [msr_last], MSR_DCD
        jz      .lost
        mov     dx, LSR
        in      al, dx
        test    al, LSR_DR
        jz      .loop
        mov     dx, RBR
        in      al, dx
        push    ax
        mov     si, s_key
        call    lb_str
        pop     ax
        push    ax
        call    lb_hex
        call    lb_log
        pop     ax
        and     al, 0dfh
        cmp     al, 'D'
        je      .door
        cmp     al, 'G'
        je      .goodbye
        jmp     .loop
.door:  mov     si, s_door
        call    log_str
        mov     ax, 4c01h
        int     21h
.goodbye:
        mov     si, s_goodbye_log
        call    log_str
        mov     si, s_goodbye
        call    send_str
        jmp     hangup
.lost:  mov     si, s_lost
        call    log_str

; Lowers DTR once the last byte has left, waits until the modem drops DCD,
; and keeps DTR low for 18 clock ticks before the modem is set up again.
hangup:
        mov     dx, LSR
.drain: in      al, dx
        test    al, LSR_TEMT
        jz      .drain
        ; The modem sends what it holds every millisecond and drops it when
        ; DTR falls: a clock tick more lets it go.
        mov     cx, 2
        call    wait_ticks
        mov     dx, MCR
        mov     al, MCR_RTS
        out     dx, al
        mov     si, s_dtr0
        call    log_str
.carrier:
        call    watch_lines
        test    byte [msr_last], MSR_DCD
        jnz     .carrier
        mov     cx, 18
        call    wait_ticks
        jmp     init

; Waits CX clock ticks (of 55 ms), watching the lines and dropping input.
wait_ticks:
        call    ticks
        mov     bx, ax
.wait:  call    watch_lines
        call    drop_input
        call    ticks
        sub     ax, bx
        cmp     ax, cx
        jb      .wait
        ret

; AX = the BIOS clock's tick count.
ticks:
        push    ds
        xor     ax, ax
        mov     ds, ax
        mov     ax, [46ch]
        pop     ds
        ret

; Reads modem results until one is OK.
wait_ok:
        call    read_result
        mov     si, s_ok
        call    line_is
        jne     wait_ok
        ret

; Reads the modem's next result line into `line` (watching the lines
; meanwhile) and logs it; the echo of a command is passed over.
read_result:
        mov     word [line_len], 0
.next:  call    watch_lines
        mov     dx, LSR
        in      al, dx
        test    al, LSR_DR
        jz      .next
        mov     dx, RBR
        in      al, dx
        cmp     al, 13
        je      .end
        cmp     al, 10
        je      .end
        mov     bx, [line_len]
        cmp     bx, 79
        jae     .next
        mov     [line+bx], al
        inc     word [line_len]
        jmp     .next
.end:   mov     bx, [line_len]
        or      bx, bx
        jz      .next
        mov     byte [line+bx], 0
        mov     si, s_at
        call    line_starts
        je      read_result
        mov     si, s_modem
        call    lb_str
        mov     si, line
        call    lb_str
        call    lb_log
        ret

; ZF set when `line` is the string at SI.
line_is:
        mov     di, line
.cmp:   mov     al, [si]
        cmp     al, [di]
        jne     .done
        inc     si
        inc     di
        or      al, al
        jnz     .cmp
.done:  ret

; ZF set when `line` starts with the string at SI.
line_starts:
        mov     di, line
.cmp:   mov     al, [si]
        or      al, al
        jz      .done
        cmp     al, [di]
        jne     .done
        inc     si
        inc     di
        jmp     .cmp
.done:  ret

; Reads what came in while nobody listens.
drop_input:
        mov     dx, LSR
        in      al, dx
        test    al, LSR_DR
        jz      .done
        mov     dx, RBR
        in      al, dx
.done:  ret

; Sends the zero-ended string at SI.
send_str:
        lodsb
        or      al, al
        jz      .done
        mov     ah, al
        mov     dx, LSR
.wait:  in      al, dx
        test    al, LSR_THRE
        jz      .wait
        mov     dx, THR
        mov     al, ah
        out     dx, al
        jmp     send_str
.done:  ret

; Logs each change of DCD, RI, DSR and CTS since the last look.
watch_lines:
        push    ax
        push    bx
        push    dx
        push    si
        mov     dx, MSR
        in      al, dx
        and     al, 0f0h
        mov     bl, al
        xor     al, [msr_last]
        mov     bh, al
        mov     [msr_last], bl
        mov     al, MSR_DCD
        mov     si, s_dcd
        call    .one
        mov     al, MSR_RI
        mov     si, s_ri
        call    .one
        mov     al, MSR_DSR
        mov     si, s_dsr
        call    .one
        mov     al, MSR_CTS
        mov     si, s_cts
        call    .one
        pop     si
        pop     dx
        pop     bx
        pop     ax
        ret
.one:   test    bh, al
        jz      .same
        push    ax
        call    lb_str
        pop     ax
        test    bl, al
        mov     al, '0'
        jz      .low
        mov     al, '1'
.low:   call    lb_char
        call    lb_log
.same:  ret

; The log line being built: lb_str, lb_char and lb_hex add to it, lb_log
; writes it with a line end and empties it.
lb_str:
        lodsb
        or      al, al
        jz      .done
        call    lb_char
        jmp     lb_str
.done:  ret

lb_char:
        push    bx
        mov     bx, [lb_len]
        cmp     bx, 120
        jae     .full
        mov     [lb+bx], al
        inc     word [lb_len]
.full:  pop     bx
        ret

lb_hex:
        push    ax
        mov     cl, 4
        shr     al, cl
        call    .digit
        pop     ax
        and     al, 0fh
.digit: and     al, 0fh
        add     al, '0'
        cmp     al, '9'
        jbe     .put
        add     al, 'A'-'9'-1
.put:   jmp     lb_char

log_str:
        call    lb_str
lb_log:
        push    ax
        push    bx
        push    cx
        push    dx
        mov     al, 13
        call    lb_char
        mov     al, 10
        call    lb_char
        mov     ax, 3d01h
        mov     dx, s_logname
        int     21h
        jnc     .open
        mov     ah, 3ch
        xor     cx, cx
        mov     dx, s_logname
        int     21h
        jc      .done
.open:  mov     bx, ax
        mov     ax, 4202h
        xor     cx, cx
        xor     dx, dx
        int     21h
        mov     ah, 40h
        mov     cx, [lb_len]
        mov     dx, lb
        int     21h
        mov     ah, 3eh
        int     21h
.done:  mov     word [lb_len], 0
        pop     dx
        pop     cx
        pop     bx
        pop     ax
        ret

s_logname       db      "BBS.LOG", 0
s_start         db      "START", 0
s_back          db      "BACK DCD ", 0
s_dtr1          db      "DTR 1", 0
s_dtr0          db      "DTR 0", 0
s_dcd           db      "DCD ", 0
s_ri            db      "RI ", 0
s_dsr           db      "DSR ", 0
s_cts           db      "CTS ", 0
s_modem         db      "MODEM ", 0
s_key           db      "KEY ", 0
s_door          db      "DOOR", 0
s_goodbye_log   db      "GOODBYE", 0
s_lost          db      "LOST CARRIER", 0
s_at            db      "AT", 0
s_ok            db      "OK", 0
s_ring          db      "RING", 0
s_connect       db      "CONNECT", 0
s_nocarrier     db      "NO CARRIER", 0
s_atz           db      "ATZ", 13, 0
s_init          db      "ATE0V1S0=0", 13, 0
s_ata           db      "ATA", 13, 0
s_greeting      db      "Welcome to the test BBS", 0
; ", node n" once a digit was given; empty without.
s_node          db      0, " node "
s_node_digit    db      "1", 0
s_crlf          db      13, 10, 0
s_menu          db      "Menu: D door, G goodbye", 13, 10, 0
s_goodbye       db      "Goodbye from the test BBS", 13, 10, 0

msr_last        db      0
line_len        dw      0
lb_len          dw      0
line            times 80 db 0
lb              times 124 db 0
