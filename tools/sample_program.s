; The sample image's own program: shows the level the starting-level byte
; names, as the editor draws its map, and scrolls it with the d-pad.
;
; The image is mapper 1 with four 16 KiB program banks. The program runs in
; the last bank, fixed at $C000-$FFFF, and switches banks 0-2 in at $8000 to
; read the level data where the editor keeps it:
;
;   bank 0  $8000 + 480 * L          tile maps of levels 0-31
;   bank 1  $8000 + 480 * (L - 32)   tile maps of levels 32-63
;   bank 2  $8E61                    the starting-level byte
;           $B380 + 50 * L           object records (byte 0: the orientation)
;   bank 3  $E79A + 4 * T            metatile entries (TL, TR, BL, BR patterns)
;           $F000-$FFFF              this program and the vectors
;
; Background patterns are the pattern data's second 4 KiB (PPU $1000). A
; starting-level byte of 64 or more shows the level of its low six bits.

PPUCTRL   = $2000
PPUMASK   = $2001
PPUSTATUS = $2002
PPUSCROLL = $2005
PPUADDR   = $2006
PPUDATA   = $2007
APU_DMC   = $4010
JOYPAD1   = $4016
APU_FRAME = $4017

MMC1_CONTROL = $8000
MMC1_PRG     = $E000

START_LEVEL = $8E61
METATILES   = $E79A
LEVEL_MAP   = $0300             ; the level's 480 tiles, copied out of its bank

BANK_LEVELS_LOW  = 0
BANK_LEVELS_HIGH = 1
BANK_RECORDS     = 2

; MMC1 control: 8 KiB patterns, last program bank fixed, and the mirroring
; that puts the level's two screens side by side or one above the other.
CONTROL_SIDE_BY_SIDE = $0E      ; vertical mirroring: $2000 | $2400
CONTROL_STACKED      = $0F      ; horizontal mirroring: $2000 / $2800

CTRL_NMI_BG1000 = $90           ; NMI on, background patterns at $1000
MASK_BACKGROUND = $0A           ; background shown, also in the left 8 pixels

BUTTON_UP    = $08
BUTTON_DOWN  = $04
BUTTON_LEFT  = $02
BUTTON_RIGHT = $01
SCROLL_STEP  = 2

.zeropage
src:       .res 2
row:       .res 2               ; the first tile of the map row being drawn
meta:      .res 2
level:     .res 1
vertical:  .res 1               ; 0 horizontal, 1 vertical
screen:    .res 1               ; 0 or 1 while the nametables are filled
tile_row:  .res 1
half:      .res 1               ; 0 top half of a map row, 2 bottom half
scroll:    .res 2               ; 0 .. 256 across, 0 .. 240 down
buttons:   .res 1

.code

; Writes A's low five bits to an MMC1 register, lowest first.
.macro mmc1_write register
  sta register
  lsr a
  sta register
  lsr a
  sta register
  lsr a
  sta register
  lsr a
  sta register
.endmacro

select_bank:
  mmc1_write MMC1_PRG
  rts

wait_vblank:
  bit PPUSTATUS
: bit PPUSTATUS
  bpl :-
  rts

reset:
  sei
  cld
  ldx #$40
  stx APU_FRAME
  ldx #$FF
  txs
  inx
  stx PPUCTRL
  stx PPUMASK
  stx APU_DMC
  lda #$80                      ; MMC1 shift register reset
  sta MMC1_CONTROL
  jsr wait_vblank

  lda #0
  tax
: sta $00,x
  sta $0300,x
  sta $0400,x
  inx
  bne :-
  jsr wait_vblank

  ; The level and its orientation, from bank 2.
  lda #BANK_RECORDS
  jsr select_bank
  lda START_LEVEL
  and #$3F
  sta level
  tax
  lda record_low,x
  sta src
  lda record_high,x
  sta src+1
  ldy #0
  lda (src),y
  beq :+
  lda #1
: sta vertical

  ; Its 480 tiles into RAM.
  lda level
  cmp #32
  lda #BANK_LEVELS_LOW
  bcc :+
  lda #BANK_LEVELS_HIGH
: jsr select_bank
  lda level
  and #$1F
  tax
  lda map_low,x
  sta src
  lda map_high,x
  sta src+1
  ldy #0
: lda (src),y
  sta LEVEL_MAP,y
  iny
  bne :-
  inc src+1
: lda (src),y
  sta LEVEL_MAP+256,y
  iny
  cpy #480-256
  bne :-

  lda #CONTROL_SIDE_BY_SIDE
  ldx vertical
  beq :+
  lda #CONTROL_STACKED
: mmc1_write MMC1_CONTROL

  ; Every palette: the four greys.
  lda #$3F
  sta PPUADDR
  lda #$00
  sta PPUADDR
  ldx #0
: lda greys,x
  sta PPUDATA
  inx
  cpx #32
  bne :-

  lda #0
  sta screen
draw_screen:
  ; Where this screen's first map row starts, and its nametable.
  ldx vertical
  lda screen
  beq :+
  txa
  clc
  adc #2
  tax
: lda screen_start_low,x
  clc
  adc #<LEVEL_MAP
  sta row
  lda screen_start_high,x
  adc #>LEVEL_MAP
  sta row+1
  lda screen_nametable,x
  sta PPUADDR
  lda #0
  sta PPUADDR

  lda #0
  sta tile_row
  sta half
draw_row:
  ldy #0
draw_cell:
  ; meta = METATILES + 4 * tile
  lda (row),y
  sta meta
  lda #0
  asl meta
  rol a
  asl meta
  rol a
  sta meta+1
  lda meta
  clc
  adc #<METATILES
  sta meta
  lda meta+1
  adc #>METATILES
  sta meta+1
  tya
  pha
  ldy half
  lda (meta),y
  sta PPUDATA
  iny
  lda (meta),y
  sta PPUDATA
  pla
  tay
  iny
  cpy #16
  bne draw_cell

  lda half
  eor #2
  sta half
  bne next_row
  ; Both halves drawn: on to the next map row.
  lda row
  clc
  ldx vertical
  adc row_stride,x
  sta row
  bcc next_row
  inc row+1
next_row:
  inc tile_row
  lda tile_row
  cmp #30
  bne draw_row

  ; Attributes: palette 0 everywhere.
  lda #0
  ldx #64
: sta PPUDATA
  dex
  bne :-

  inc screen
  lda screen
  cmp #2
  beq :+
  jmp draw_screen
:
  jsr wait_vblank
  lda #0
  sta PPUSCROLL
  sta PPUSCROLL
  lda #CTRL_NMI_BG1000
  sta PPUCTRL
  lda #MASK_BACKGROUND
  sta PPUMASK
forever:
  jmp forever

; Once a frame: read the d-pad, move the view, set the scroll.
nmi:
  pha
  txa
  pha
  tya
  pha

  lda #1
  sta JOYPAD1
  lda #0
  sta JOYPAD1
  ldx #8
: lda JOYPAD1
  lsr a
  rol buttons
  dex
  bne :-

  ldx vertical
  lda buttons
  and forward_button,x
  beq :+
  ; Forward, up to the end of the second screen.
  lda scroll
  cmp scroll_end_low,x
  lda scroll+1
  sbc scroll_end_high,x
  bcs :+
  lda scroll
  clc
  adc #SCROLL_STEP
  sta scroll
  bcc :+
  inc scroll+1
: lda buttons
  and back_button,x
  beq :+
  lda scroll
  ora scroll+1
  beq :+
  lda scroll
  sec
  sbc #SCROLL_STEP
  sta scroll
  bcs :+
  dec scroll+1
:
  bit PPUSTATUS
  lda vertical
  bne scroll_down
  lda scroll+1                  ; 0 or 1: the screen at the left
  ora #CTRL_NMI_BG1000
  sta PPUCTRL
  lda scroll
  sta PPUSCROLL
  lda #0
  sta PPUSCROLL
  jmp nmi_done
scroll_down:
  lda scroll
  cmp #240
  bcc :+
  lda #CTRL_NMI_BG1000 | 2      ; the lower screen, from its top
  sta PPUCTRL
  lda #0
  sta PPUSCROLL
  sta PPUSCROLL
  jmp nmi_done
: lda #CTRL_NMI_BG1000
  sta PPUCTRL
  lda #0
  sta PPUSCROLL
  lda scroll
  sta PPUSCROLL
nmi_done:
  pla
  tay
  pla
  tax
  pla
irq:
  rti

.rodata

; Black, the two middle greys, white: the nearest of the console's colours
; to the editor's four greys.
greys:
  .repeat 8
  .byte $0F, $00, $10, $30
  .endrepeat

map_low:
  .repeat 32, I
  .byte <($8000 + 480 * I)
  .endrepeat
map_high:
  .repeat 32, I
  .byte >($8000 + 480 * I)
  .endrepeat
record_low:
  .repeat 64, I
  .byte <($B380 + 50 * I)
  .endrepeat
record_high:
  .repeat 64, I
  .byte >($B380 + 50 * I)
  .endrepeat

; Indexed by vertical, then by 2 + vertical for the second screen: the first
; map tile of each screen and its nametable.
screen_start_low:
  .byte <0, <0, <16, <240
screen_start_high:
  .byte >0, >0, >16, >240
screen_nametable:
  .byte $20, $20, $24, $28
; Map tiles from one map row to the next.
row_stride:
  .byte 32, 16
; The last scroll position: 256 across, 240 down.
scroll_end_low:
  .byte <256, <240
scroll_end_high:
  .byte >256, >240
forward_button:
  .byte BUTTON_RIGHT, BUTTON_DOWN
back_button:
  .byte BUTTON_LEFT, BUTTON_UP

.segment "VECTORS"
  .word nmi, reset, irq
