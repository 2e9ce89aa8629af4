; KORVAWT.COM: KORVA.BAT's helper, which asks korva-bridge for the door and
; waits for it by the BIOS clock (DOSBox's batch language has no clock, and
; its CHOICE ignores /T).
;
;   KORVAWT NODE-FOLDER [SWITCHES]
;
; Writes NODE-FOLDER\KORVA.REQ, one line: "door" and the switches as given.
; korva-bridge, watching that folder, makes KORVA.RUN beside it when it
; takes the request, serves the caller with korva DOOR and removes
; KORVA.REQ when the door is over. KORVAWT waits about ten seconds (182
; ticks of the BIOS clock) for KORVA.RUN to appear or KORVA.REQ to go, and
; then, once taken, for KORVA.REQ to go. Each file is looked for by opening
; it by name, which reads the host's folder as it is now, whatever DOSBox's
; folder listing holds. A KORVA.RUN left from before is removed first, so
; that only this request's mark counts.
;
; Errorlevel: 0 the request is gone (the door ran, or the bridge turned it
; down); 1 no bridge took it in time (KORVA.REQ is left to the bridge); 2
; KORVA.REQ cannot be written; 3 no folder given.
;
; nasm -f bin -o KORVAWT.COM KORVAWT.ASM

        cpu     8086
        org     100h

TICKS   equ     182             ; about ten seconds at 18.2 ticks a second
PATHMAX equ     100             ; a DOS path, with room for \KORVA.REQ

start:
        mov     cl, [80h]       ; the command tail: length, then the text
        xor     ch, ch
        mov     si, 81h
        call    skip_blanks
        jcxz    .to_usage
        ; The folder, up to the first blank.
        mov     di, request
        xor     bx, bx
.folder:
        lodsb
        dec     cx
        cmp     al, ' '
        jbe     .folder_end
        cmp     bx, PATHMAX
        jae     .to_usage
        stosb
        inc     bx
        jcxz    .folder_done
        jmp     .folder
.to_usage:
        jmp     usage
.folder_end:
        dec     si              ; the blank starts the switches
        inc     cx
.folder_done:
        mov     [switches], si
        mov     [switches_length], cx
        ; Both names: the folder, a backslash unless it ends in one, the file.
        cmp     byte [di-1], '\'
        je      .names
        cmp     byte [di-1], ':'
        je      .names
        mov     al, '\'
        stosb
.names:
        mov     [name_at], di
        mov     si, request_name
        call    copy_name
        mov     si, request
        mov     di, mark
        mov     cx, [name_at]
        sub     cx, request
        rep     movsb
        mov     si, mark_name
        call    copy_name

        ; A mark from an earlier request is not this one's.
        mov     ah, 41h
        mov     dx, mark
        int     21h

        ; KORVA.REQ: "door", the switches, CR LF.
        mov     ah, 3ch
        xor     cx, cx
        mov     dx, request
        int     21h
        jc      cannot_write
        mov     bx, ax
        mov     dx, door_word
        mov     cx, 4
        call    write
        jc      cannot_write
        mov     dx, [switches]
        mov     cx, [switches_length]
        call    write
        jc      cannot_write
        mov     dx, line_end
        mov     cx, 2
        call    write
        jc      cannot_write
        mov     ah, 3eh
        int     21h
        jc      cannot_write

        ; Taken, or gone, within TICKS.
        call    read_clock
        mov     [last_tick], ax
        mov     word [waited], 0
.untaken:
        mov     dx, request
        call    exists
        jc      done
        mov     dx, mark
        call    exists
        jnc     .taken
        call    next_tick
        cmp     word [waited], TICKS
        jb      .untaken
        mov     al, 1
        jmp     leave
.taken:
        ; The door runs until the bridge removes the request.
        mov     dx, request
        call    exists
        jc      done
        call    next_tick
        jmp     .taken

done:
        mov     al, 0
        jmp     leave
cannot_write:
        mov     al, 2
        jmp     leave
usage:
        mov     al, 3
leave:
        mov     ah, 4ch
        int     21h

; Passes blanks at DS:SI, CX bytes left.
skip_blanks:
        jcxz    .end
        cmp     byte [si], ' '
        ja      .end
        inc     si
        dec     cx
        jmp     skip_blanks
.end:
        ret

; Appends the NUL-ended name at SI to DI, its NUL included.
copy_name:
        lodsb
        stosb
        or      al, al
        jnz     copy_name
        ret

; Writes CX bytes at DX to handle BX; carry set when not all were written.
write:
        clc
        jcxz    .end
        push    cx
        mov     ah, 40h
        int     21h
        pop     cx
        jc      .end
        cmp     ax, cx
        jne     .short
.end:
        ret
.short:
        stc
        ret

; Carry clear when the file named at DX opens (it is closed again), set
; when it does not.
exists:
        mov     ax, 3d00h
        int     21h
        jc      .end
        mov     bx, ax
        mov     ah, 3eh
        int     21h
        clc
.end:
        ret

; The low word of the BIOS tick count, in AX.
read_clock:
        push    ds
        mov     ax, 40h
        mov     ds, ax
        mov     ax, [6ch]
        pop     ds
        ret

; Waits for the next interrupt (a clock tick at the latest) and counts the
; ticks seen since the last call in [waited]; the count going back at
; midnight counts as one.
next_tick:
        sti
        hlt
        call    read_clock
        mov     dx, ax
        sub     dx, [last_tick]
        mov     [last_tick], ax
        cmp     dx, TICKS
        jbe     .add
        mov     dx, 1
.add:
        add     [waited], dx
        ret

door_word       db      'door'
line_end        db      13, 10
request_name    db      'KORVA.REQ', 0
mark_name       db      'KORVA.RUN', 0

        section .bss
switches        resw    1
switches_length resw    1
name_at         resw    1
last_tick       resw    1
waited          resw    1
request         resb    PATHMAX + 12
mark            resb    PATHMAX + 12
