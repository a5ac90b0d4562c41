/* padstick: digital game pads on the PC gameport that send their state as a
 * serial packet of 3-bit symbols (FP-Gaming Assasin 3D, MadCatz Panther, OEM
 * Assasin 3D, MadCatz Panther XL), an analog joystick plugged through the
 * first three and the Panther XL's analog rudder. Each pad and each analog
 * joystick behind it is a device of the joystick core, which polls the pad
 * through js_as_read. */
#include <linux22/io.h>
#include <linux22/irq.h>
#include <linux22/joystick.h>
#include <linux22/kernel.h>
#include <linux22/module.h>
#include <linux22/sched.h>

#define JS_AS_MAX_START 250   /* first change after the trigger, in 1/1024 ms */
#define JS_AS_MAX_STROBE 50   /* between two symbols */
#define JS_AS_MAX_TIME 2400   /* microseconds between packets */
/* Size of the symbol buffers. The longest packet asked for is 33 symbols, and a length above 40
   would write past them. */
#define JS_AS_MAX_LENGTH 40

/* A pad sends its mode as the first symbol of a packet: js_as_probe stores it, js_as_packet
   compares it on later reads and js_as_name is indexed by it, so the values and that table must
   stay in step. */
#define JS_AS_MODE_A3D 1
#define JS_AS_MODE_PAN 2
#define JS_AS_MODE_OEM 3
#define JS_AS_MODE_PXL 4

/* Extension bits of the analog option word (from its bit 8 up). */
#define JS_AN_BUTTONS_CHF 0x01
#define JS_AN_HAT1_CHF 0x02
#define JS_AN_HAT2_CHF 0x04
#define JS_AN_ANY_CHF 0x07
#define JS_AN_HAT_FCS 0x08
#define JS_AN_HATS_ALL 0x0e
/* The PXY bits make buttons out of axis movement: X and U watch axis 2, Y and V axis 3. X and Y
   press below half the probe reading, U and V above one and a half times it. */
#define JS_AN_BUTTON_PXY_X 0x10
#define JS_AN_BUTTON_PXY_Y 0x20
#define JS_AN_BUTTON_PXY_U 0x40
#define JS_AN_BUTTON_PXY_V 0x80
#define JS_AN_BUTTONS_PXY 0xf0

static int js_as_port_list[] = {0x201, 0};
static struct js_port *js_as_port;

/* Up to 8 triples: gameport address, option word of the first analog
 * joystick, option word of the second. */
int js_as[] = {-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0};
MODULE_PARM(js_as, "2-24i");

static char *js_as_name[] = {"", "FP-Gaming Assasin 3D", "MadCatz Panther", "OEM Assasin 3D",
                             "MadCatz Panther XL"};

static char js_an_name_buf[128];

/* The (x, y) pair for a hat position: 0 is centred, 1 and 3 move y to -1 and 1, 2 and 4 move x to
   1 and -1. */
static const int js_an_hat_to_axis[5][2] = {{0, 0}, {0, -1}, {1, 0}, {0, 1}, {-1, 0}};

struct js_an_info {
    unsigned char mask[2]; /* bits 0-3 axes, 4-7 buttons, one per device */
    unsigned int extensions;
    int axes[4];
    int initial[4]; /* the readings at probe */
    unsigned char buttons;
};

struct js_as_info {
    int io;
    char mode;
    /* Set once the rudder has its device; until then js_as_read leaves axes[1] alone. */
    char rudder;
    int rudder_value;
    struct js_an_info an;
};

/* Triggers the port and collects up to length symbols, returning how many came. A silent pad gives
   0 and a broken-off packet a smaller count, so callers must compare the result with what they
   asked for. The first symbol is stored before length is tested, so length must be at least 1. */
static int js_as_read_packet(int io, int length, char *data)
{
    unsigned char u, v;
    int i = 0;
    unsigned int t, t1;
    unsigned long flags;
    int start = (js_time_speed * JS_AS_MAX_START) >> 10;
    int strobe = (js_time_speed * JS_AS_MAX_STROBE) >> 10;

    /* No symbol edge may be missed: the whole packet with interrupts off. */
    save_flags(flags);
    cli();
    outb(0xff, io);
    u = inb(io);
    t = js_get_time();
    do {
        v = inb(io);
        t1 = js_get_time();
    } while (u == v && js_delta(t1, t) < start);

    /* The strobe timeout runs from the first change, then from the latest symbol. u still holds
       the value before that change, so a fall of bit 4 that ended the first wait can still be
       counted below. */
    t = t1;
    do {
        v = inb(io);
        t1 = js_get_time();
        /* A symbol is taken when bit 4 goes from high to low; its three bits are the top bits of
           the same reading. */
        if ((u & ~v) & 0x10) {
            data[i++] = v >> 5;
            t = t1;
        }
        u = v;
    } while (i < length && js_delta(t1, t) < strobe);
    restore_flags(flags);
    return i;
}

/* Nonzero when the six-bit sum of all but the last two symbols differs from
 * the value those two carry. */
static int js_as_csum(char *data, int count)
{
    int i;
    unsigned char csum = 0;

    for (i = 0; i < count - 2; i++)
        csum += data[i];
    /* A sum of 75 leaves 11 in its low six bits, which the packet must carry as the symbols 1 and
       3: (1 << 3) | 3 = 11. */
    return (csum & 0x3f) != ((data[count - 2] << 3) | data[count - 1]);
}

/* Joins three symbols, highest first, into a signed nine-bit number: 3, 7, 7 gives 255, 4, 0, 0
   gives 256 - 512 = -256. */
static int js_as_9bit(int a, int b, int c)
{
    int v = (a << 6) | (b << 3) | c;

    return (a & 4) ? v - 512 : v;
}

static int js_as_8bit(int a, int b, int c)
{
    /* The top bit of a falls away, and the signed byte that remains is shifted to 0..255: symbols
       2, 0, 0 give -128 and so 0, while 0, 0, 0 give the middle, 128. */
    return (signed char)(((a << 6) | (b << 3) | c) & 0xff) + 128;
}

static int js_an_count(unsigned int bits)
{
    int n = 0;

    for (; bits; bits >>= 1)
        n += bits & 1;
    return n;
}

static int js_an_axes(int i, struct js_an_info *info)
{
    int n = js_an_count(info->mask[i] & 0x0f);

    if (i == 0)
        n += 2 * js_an_count(info->extensions & JS_AN_HATS_ALL);
    return n;
}

static int js_an_buttons(int i, struct js_an_info *info)
{
    int n = js_an_count(info->mask[i] & 0xf0);

    if (i == 0) {
        if (info->extensions & JS_AN_BUTTONS_CHF)
            n += 2;
        /* The four button bits and the two extra CHF codes make six buttons, and a PXY bit adds
           one more. The count must match the bits js_an_decode hands out. */
        n += js_an_count(info->extensions & JS_AN_BUTTONS_PXY);
    }
    return n;
}

/* Spreads the raw readings over the analog joysticks chosen by the masks. The callers pass their
   arrays from index 1, so axes[0] here is the first analog joystick and not the pad. With both
   masks and the extensions zero nothing is written. */
static void js_an_decode(struct js_an_info *info, int **axes, int **buttons)
{
    int i, j, k;
    int hat1 = 0, hat2 = 0, hat3 = 0;

    if (info->mask[0] & 0xf0)
        buttons[0][0] = 0;
    if (info->mask[1] & 0xf0)
        buttons[1][0] = 0;

    if (info->extensions & JS_AN_ANY_CHF) {
        /* The CH Flightstick codes its buttons and hats in four bits. */
        switch (info->buttons & 0xf) {
        case 0x1: buttons[0][0] = 0x01; break;
        case 0x2: buttons[0][0] = 0x02; break;
        case 0x4: buttons[0][0] = 0x04; break;
        case 0x5: buttons[0][0] = 0x10; break;
        case 0x8: buttons[0][0] = 0x08; break;
        case 0x9: buttons[0][0] = 0x20; break;
        case 0x3: hat1 = 4; break;
        case 0x7: hat1 = 3; break;
        case 0xb: hat1 = 2; break;
        case 0xf: hat1 = 1; break;
        case 0x6: hat2 = 3; break;
        case 0xa: hat2 = 2; break;
        case 0xc: hat2 = 4; break;
        case 0xe: hat2 = 1; break;
        default: break;
        }
        /* k is the next free button bit for the PXY buttons: past the six CHF buttons, or past
           four when only CHF hats are configured. */
        k = (info->extensions & JS_AN_BUTTONS_CHF) ? 6 : 4;
    } else {
        k = 0;
        /* The second joystick goes first so that k ends as the button count of the first, where
           the PXY buttons continue. With masks 0x33 and 0xcc, raw buttons 0x9 become 1 for the
           first joystick and 2 for the second. */
        for (i = 1; i >= 0; i--)
            for (j = k = 0; j < 4; j++)
                if (info->mask[i] & (0x10 << j))
                    buttons[i][0] |= ((info->buttons >> j) & 1) << k++;
    }

    /* The extensions belong to the first joystick: none without it. */
    if (info->mask[0]) {
        if (info->extensions & JS_AN_BUTTON_PXY_X)
            buttons[0][0] |= (info->axes[2] < (info->initial[2] >> 1)) << k++;
        if (info->extensions & JS_AN_BUTTON_PXY_Y)
            buttons[0][0] |= (info->axes[3] < (info->initial[3] >> 1)) << k++;
        if (info->extensions & JS_AN_BUTTON_PXY_U)
            buttons[0][0] |= (info->axes[2] > info->initial[2] + (info->initial[2] >> 1)) << k++;
        if (info->extensions & JS_AN_BUTTON_PXY_V)
            buttons[0][0] |= (info->axes[3] > info->initial[3] + (info->initial[3] >> 1)) << k++;
    }

    /* The FCS hat arrives as a level on axis 3, split at 1/8, 3/8, 5/8 and 7/8 of the probe
       reading. With 160 at probe the limits are 20, 60, 100 and 140, so a reading of 70 is
       position 3 and 140 or more is centred. */
    if (info->extensions & JS_AN_HAT_FCS)
        for (j = 0; j < 4; j++)
            if (info->axes[3] < ((info->initial[3] * ((j << 1) + 1)) >> 3)) {
                hat3 = j + 1;
                break;
            }

    for (i = 0; i < 2; i++) {
        if (!info->mask[i])
            continue;
        /* Present axes are packed without gaps: mask 0x0b puts raw axis 3 into slot 2. The hat
           pairs follow in the order js_an_init_corr expects. */
        for (j = k = 0; j < 4; j++)
            if (info->mask[i] & (1 << j))
                axes[i][k++] = info->axes[j];
        if (i != 0)
            continue;
        if (info->extensions & JS_AN_HAT1_CHF) {
            axes[0][k++] = js_an_hat_to_axis[hat1][0];
            axes[0][k++] = js_an_hat_to_axis[hat1][1];
        }
        if (info->extensions & JS_AN_HAT2_CHF) {
            axes[0][k++] = js_an_hat_to_axis[hat2][0];
            axes[0][k++] = js_an_hat_to_axis[hat2][1];
        }
        if (info->extensions & JS_AN_HAT_FCS) {
            axes[0][k++] = js_an_hat_to_axis[hat3][0];
            axes[0][k++] = js_an_hat_to_axis[hat3][1];
        }
    }
}

/* A whole packet of the pad's length, with its id first and its checksum
 * right. */
static int js_as_packet(struct js_as_info *info, int length, char *data)
{
    /* The length test comes first, so a short packet's unset symbols are not looked at. */
    return js_as_read_packet(info->io, length, data) == length && data[0] == info->mode &&
           !js_as_csum(data, length);
}

/* Reads one packet and decodes it. On a failed packet it returns -1 before writing anything, so
   the old axes and buttons stay. */
static int js_as_read(void *xinfo, int **axes, int **buttons)
{
    struct js_as_info *info = xinfo;
    char data[JS_AS_MAX_LENGTH];

    switch (info->mode) {
    case JS_AS_MODE_A3D:
    case JS_AS_MODE_OEM:
    case JS_AS_MODE_PAN:
        if (!js_as_packet(info, 29, data))
            return -1;
        axes[0][0] = js_as_9bit(data[5], data[6], data[7]);
        axes[0][1] = js_as_9bit(data[8], data[9], data[10]);
        /* Symbol 3 is shared: its upper two bits are the pad's lowest buttons, its lowest bit is
           button 3 of the analog joystick below. */
        buttons[0][0] = (data[2] << 2) | (data[3] >> 1);
        info->an.axes[0] = js_as_8bit(data[11], data[12], data[13]);
        info->an.axes[1] = js_as_8bit(data[14], data[15], data[16]);
        info->an.axes[2] = js_as_8bit(data[17], data[18], data[19]);
        info->an.axes[3] = js_as_8bit(data[20], data[21], data[22]);
        info->an.buttons = ((data[3] << 3) | data[4]) & 0xf;
        js_an_decode(&info->an, axes + 1, buttons + 1);
        return 0;

    case JS_AS_MODE_PXL:
        if (!js_as_packet(info, 33, data))
            return -1;
        axes[0][0] = js_as_8bit(data[15], data[16], data[17]);
        axes[0][1] = js_as_8bit(data[18], data[19], data[20]);
        info->rudder_value = js_as_8bit(data[21], data[22], data[23]);
        axes[0][2] = js_as_8bit(data[24], data[25], data[26]);
        /* These four axes are the difference of two direction bits, so they read -1, 0 or 1, and
           both bits together cancel out. */
        axes[0][3] = (data[5] & 1) - (data[5] >> 2 & 1);
        axes[0][4] = (data[5] >> 1 & 1) - (data[6] >> 2 & 1);
        axes[0][5] = (data[4] >> 1 & 1) - (data[3] & 1);
        axes[0][6] = (data[4] >> 2 & 1) - (data[4] & 1);
        axes[0][7] = js_as_9bit(data[9], data[10], data[11]);
        axes[0][8] = js_as_9bit(data[12], data[13], data[14]);
        /* Bit 0 of symbol 3 already serves axis 5, hence the mask of 6; the other two bits land at
           button bits 6 and 7. */
        buttons[0][0] = (data[2] << 8) | ((data[3] & 6) << 5) | (data[7] << 3) | data[8];
        if (info->rudder)
            axes[1][0] = info->rudder_value;
        return 0;

    default:
        printk("Error.\n");
        return -1;
    }
}

static int js_as_open(struct js_dev *jd)
{
    MOD_INC_USE_COUNT;
    return 0;
}

static void js_as_close(struct js_dev *jd)
{
    MOD_DEC_USE_COUNT;
}

/* Sets a broken-line correction: zero between low and high, and the same slope on both sides of
   that range. */
static void js_as_set_corr(struct js_corr *c, int low, int high, int slope, int prec)
{
    c->type = JS_CORR_BROKEN;
    c->prec = prec;
    c->coef[0] = low;
    c->coef[1] = high;
    c->coef[2] = slope;
    c->coef[3] = slope;
}

/* A centred axis whose centre is the reading v. */
static void js_an_centre_corr(struct js_corr *c, int v)
{
    /* A centre of 120 gives a dead range of 105 to 135 and a slope of 2^29 / 91. The added 1 keeps
       the divisor from being zero when v is 0. */
    js_as_set_corr(c, v - (v >> 3), v + (v >> 3), (1 << 29) / (v - (v >> 2) + 1), 0);
}

/* Takes the centre of the first two axes from the values in axes, so js_as_read has to run first. */
static void js_as_pxl_init_corr(int **axes, struct js_corr **corr)
{
    int i;

    for (i = 0; i < 2; i++)
        js_as_set_corr(&corr[0][i], axes[0][i] - 4, axes[0][i] + 4, 5651272, 0);
    js_as_set_corr(&corr[0][2], 123, 132, 4436949, 0);
    for (i = 3; i < 7; i++)
        js_as_set_corr(&corr[0][i], 0, 0, 0x20000000, 0);
    for (i = 7; i < 9; i++)
        js_as_set_corr(&corr[0][i], 0, 0, 0x1a0000, -1);
}

static void js_as_as_init_corr(struct js_corr **corr)
{
    int i;

    for (i = 0; i < 2; i++)
        js_as_set_corr(&corr[0][i], 0, 0, 0x1a0000, -1);
}

static void js_an_init_corr(struct js_an_info *info, int **axes, struct js_corr **corr)
{
    int i, j, n;

    for (i = 0; i < 2; i++) {
        if (!info->mask[i])
            continue;
        n = js_an_count(info->mask[i] & 0x0f);
        for (j = 0; j < n; j++) {
            int v = axes[i][j];

            /* A throttle has no rest position: centre it where the stick
             * rests. */
            if ((j == 2 && (info->mask[i] & 0x0b) == 0x0b) || (j == 3 && (info->mask[i] & 0x0f) == 0x0f))
                v = (axes[i][0] + axes[i][1]) >> 1;
            js_an_centre_corr(&corr[i][j], v);
        }
        /* The axes after the analog ones are hats; at this slope a value of 1 already gives full
           deflection. */
        if (i == 0)
            for (j = n; j < js_an_axes(0, info); j++)
                js_as_set_corr(&corr[0][j], 0, 0, 0x20000000, 0);
    }
}

/* Decides which axes and buttons belong to which analog joystick. exist has a bit for each axis
   that gave a reading, a and b are the option words. Returns the number of joysticks, or -1 when
   there is none. */
static int js_an_probe_devs(struct js_an_info *info, int exist, int a, int b)
{
    info->mask[0] = info->mask[1] = 0;
    info->extensions = 0;

    if (a || b) {
        info->mask[0] = (exist | 0xf0) & a;
        /* A bit claimed by the first option word is not given to the second joystick as well. */
        info->mask[1] = b & (exist | 0xf0) & ~a;
        /* CHF bits are taken on trust of the option word, the others need their axis: FCS axis 3,
           X and U axis 2, Y and V axis 3. */
        info->extensions = (a >> 8) & (JS_AN_ANY_CHF | (exist & JS_AN_HAT_FCS) | ((exist & 4) ? 0x50 : 0) |
                                       ((exist & 8) ? 0xa0 : 0));
        if ((info->extensions & 0xff) > 15) {
            /* An axis used for PXY buttons stops being an axis: X and U remove bit 2 of the mask,
               Y and V bit 3. */
            info->mask[0] &= ~(((info->extensions & 0x30) >> 2) | ((info->extensions & 0xc0) >> 4));
            info->mask[1] = 0;
        }
        if (info->extensions & JS_AN_HAT_FCS) {
            info->mask[0] &= ~0x08;
            info->mask[1] = 0;
            info->extensions &= ~0x60;
        }
        if (info->extensions & JS_AN_ANY_CHF) {
            /* The CHF codes use all four button lines, so the first joystick takes them and no
               second one is left. */
            info->mask[0] |= 0xf0;
            info->mask[1] = 0;
        }
    } else {
        switch (exist) {
        case 0x3: info->mask[0] = 0xf3; break;
        case 0xb: info->mask[0] = 0xfb; break;
        case 0xc: info->mask[0] = 0xcc; break;
        case 0xf:
            info->mask[0] = 0x33;
            info->mask[1] = 0xcc;
            break;
        case 0x0: return -1;
        default:
            printk(KERN_WARNING "joy-analog: unknown joystick device detected (presence mask %#x)\n", exist);
            return -1;
        }
    }
    if (!info->mask[0] && !info->mask[1])
        return -1;
    return !!info->mask[0] + !!info->mask[1];
}

/* The text is built in one static buffer, so a result lasts until the next call. */
static char *js_an_name(int i, struct js_an_info *info)
{
    unsigned int ext = i == 0 ? info->extensions : 0;
    char *end;

    sprintf(js_an_name_buf, "Analog %d-axis %d-button", js_an_count(info->mask[i] & 0x0f),
            js_an_buttons(i, info));
    end = js_an_name_buf + strlen(js_an_name_buf);
    if (ext & JS_AN_HATS_ALL)
        end += sprintf(end, " %d-hat", js_an_count(ext & JS_AN_HATS_ALL));
    end += sprintf(end, " joystick");
    if (ext)
        sprintf(end, " with%s%s%s extensions", (ext & JS_AN_ANY_CHF) ? " CHF" : "",
                (ext & JS_AN_HAT_FCS) ? " FCS" : "", (ext & JS_AN_BUTTONS_PXY) ? " XY-button" : "");
    return js_an_name_buf;
}

/* Looks for a pad at io and returns the new head of the port list, or port unchanged when nothing
   usable answers. The early returns come before request_region, so they leave nothing to undo. */
static struct js_port *js_as_probe(int io, int a, int b, struct js_port *port)
{
    struct js_as_info iniinfo;
    struct js_as_info *info = &iniinfo;
    char data[JS_AS_MAX_LENGTH];
    unsigned char u;
    int i, numdev, number;

    memset(info, 0, sizeof(struct js_as_info));

    if (io < 0 || check_region(io, 1))
        return port;

    if (((u = inb(io)) & 3) == 3)
        return port;
    outb(0xff, io);
    /* After the trigger at least one of the low four bits must have risen from 0 to 1, as on a
       gameport; otherwise nothing is there. */
    if (!((inb(io) ^ u) & ~u & 0xf))
        return port;
    if (js_as_read_packet(io, 1, data) != 1)
        return port;

    if (data[0] == 0 || data[0] > 4) {
        printk(KERN_WARNING "joy-assasin: unknown joystick device detected at %#x (id %d)\n", io, data[0]);
        return port;
    }

    info->mode = data[0];
    info->io = io;
    /* Nothing read yet: no analog joystick, no rudder. */
    info->rudder_value = 255;
    for (i = 0; i < 4; i++)
        info->an.axes[i] = 255;
    request_region(io, 1, "joystick (assasin)");
    port = js_register_port(port, info, 3, sizeof(struct js_as_info), js_as_read);
    /* iniinfo lives on this stack frame. Later changes must go to port->info, which js_as_read and
       cleanup_module use. */
    info = port->info;

    /* One symbol was read for the id. The rest of that packet has to pass before the next trigger,
       or the full read would start in its middle. */
    udelay(JS_AS_MAX_TIME);

    if (info->mode == JS_AS_MODE_PXL) {
        number = js_register_device(port, 0, 9, 9, "MadCatz Panther XL", js_as_open, js_as_close);
        printk(KERN_INFO "js%d: MadCatz Panther XL at %#x\n", number, io);
        js_as_read(port->info, port->axes, port->buttons);
        js_as_pxl_init_corr(port->axes, port->corr);
        if (info->rudder_value <= 253) {
            number = js_register_device(port, 1, 1, 0, "Analog rudder", js_as_open, js_as_close);
            printk(KERN_INFO "js%d: Analog rudder on MadCatz Panther XL\n", number);
            info->rudder = 1;
            port->axes[1][0] = info->rudder_value;
            js_an_centre_corr(&port->corr[1][0], info->rudder_value);
        }
        return port;
    }

    number = js_register_device(port, 0, 2, 3, js_as_name[(int)info->mode], js_as_open, js_as_close);
    printk(KERN_INFO "js%d: %s at %#x\n", number, js_as_name[(int)info->mode], io);
    js_as_as_init_corr(port->corr);
    /* Both masks are still zero, so this fills info->an.axes for the presence test without
       touching an analog joystick's axes. */
    js_as_read(port->info, port->axes, port->buttons);

    /* Readings above 253 count as not connected: 120, 130, 255, 100 give u = 0x0b. */
    for (i = u = 0; i < 4; i++)
        if (info->an.axes[i] <= 253)
            u |= 1 << i;

    if ((numdev = js_an_probe_devs(&info->an, u, a, b)) <= 0)
        return port;

    for (i = 0; i < 2; i++) {
        if (!info->an.mask[i])
            continue;
        number = js_register_device(port, i + 1, js_an_axes(i, &info->an), js_an_buttons(i, &info->an),
                                    js_an_name(i, &info->an), js_as_open, js_as_close);
        printk(KERN_INFO "js%d: %s on %s\n", number, js_an_name(i, &info->an), js_as_name[(int)info->mode]);
    }

    /* The order matters: js_an_decode compares with the initial readings, and js_an_init_corr
       centres on the axes it decodes. */
    for (i = 0; i < 4; i++)
        info->an.initial[i] = info->an.axes[i];
    js_an_decode(&info->an, port->axes + 1, port->buttons + 1);
    js_an_init_corr(&info->an, port->axes + 1, port->corr + 1);
    return port;
}

int init_module(void)
{
    int i;

    if (js_as[0] >= 0) {
        for (i = 0; i < 8; i++) {
            js_as_port = js_as_probe(js_as[i * 3], js_as[i * 3 + 1], js_as[i * 3 + 2], js_as_port);
            /* After the eighth triple this reads js_as[24], the ninth address, which the
               parameter's limit of 24 values cannot reach and which stays -1. */
            if (js_as[(i + 1) * 3] < 0)
                break;
        }
    } else {
        for (i = 0; js_as_port_list[i]; i++)
            js_as_port = js_as_probe(js_as_port_list[i], 0, 0, js_as_port);
    }
    if (js_as_port)
        return 0;
    printk(KERN_WARNING "joy-assasin: no joysticks found\n");
    return -ENODEV;
}

void cleanup_module(void)
{
    int i;
    struct js_as_info *info;

    while (js_as_port != NULL) {
        /* Slots can be empty, for example when the option words give buttons to the second
           joystick alone. The devices go before their port, and info is read while the port still
           exists. */
        for (i = 0; i < js_as_port->ndevs; i++)
            if (js_as_port->devs[i] != NULL)
                js_unregister_device(js_as_port->devs[i]);
        info = js_as_port->info;
        release_region(info->io, 1);
        js_as_port = js_unregister_port(js_as_port);
    }
}
