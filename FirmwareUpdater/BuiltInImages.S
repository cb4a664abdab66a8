/* The carried images, each after its 16-byte prefix, as the generator wrote them. */
    .section .rodata
    .balign 16
    .globl uiDravoArraySize
    .globl g_abyDravo
uiDravoArraySize:
    .incbin "Dravo.image", 0, 16
g_abyDravo:
    .incbin "Dravo.image", 16
    .balign 16
    .globl uiOrvidArraySize
    .globl g_abyOrvid
uiOrvidArraySize:
    .incbin "Orvid.image", 0, 16
g_abyOrvid:
    .incbin "Orvid.image", 16
    .section .note.GNU-stack,"",@progbits
