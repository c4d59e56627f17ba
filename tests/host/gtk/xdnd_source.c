/* Another X client dragging onto a window, for the GTK drop tests.
 *
 *   xdnd_source drop  WINDOW X1 Y1 X2 Y2 URI...   XDND enter, a position at each point, then a drop
 *   xdnd_source leave WINDOW X1 Y1 X2 Y2 URI...   the same, ending with a leave instead of the drop
 *   xdnd_source press WINDOW X1 Y1 X2 Y2          a pointer drag (XTest): press, move, release
 *
 * WINDOW is the target's X window id, points are relative to it. The URIs are
 * offered as one text/uri-list. Exits 0 when the target accepted the positions
 * and, for a drop, reported it finished; 2 on a refusal; 3 when it stays silent. */

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/time.h>
#include <unistd.h>

enum { xdnd_version = 5, wait_ms = 5000 };

static Display *display;
static Window source, target;
static Atom a_aware, a_enter, a_position, a_status, a_leave, a_drop, a_finished, a_selection, a_copy, a_uri_list,
    a_targets;
static const char *uri_list;
static Time server_time;
static int lists_served;

static long now_ms(void) {
    struct timeval tv;
    gettimeofday(&tv, NULL);
    return tv.tv_sec * 1000L + tv.tv_usec / 1000;
}

static void send_message(Atom type, long l1, long l2, long l3, long l4) {
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)source;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
}

/* Hands out the URI list (and the list of targets) to whoever asks. */
static void answer_request(const XSelectionRequestEvent *request) {
    XEvent reply;
    memset(&reply, 0, sizeof reply);
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request->requestor;
    reply.xselection.selection = request->selection;
    reply.xselection.target = request->target;
    reply.xselection.time = request->time;
    reply.xselection.property = request->property ? request->property : request->target;
    if (request->target == a_uri_list) {
        ++lists_served;
        XChangeProperty(display, request->requestor, reply.xselection.property, a_uri_list, 8, PropModeReplace,
                        (const unsigned char *)uri_list, (int)strlen(uri_list));
    } else if (request->target == a_targets) {
        Atom offered[2] = {a_targets, a_uri_list};
        XChangeProperty(display, request->requestor, reply.xselection.property, XA_ATOM, 32, PropModeReplace,
                        (const unsigned char *)offered, 2);
    } else {
        reply.xselection.property = None;
    }
    printf("request %s\n", XGetAtomName(display, request->target));
    XSendEvent(display, request->requestor, False, NoEventMask, &reply);
    XFlush(display);
}

/* Serves selection requests until a client message of `type` arrives (true)
 * or `ms` pass (false); with type None it just serves for `ms`. */
static int serve_until(Atom type, XClientMessageEvent *out, long ms) {
    long deadline = now_ms() + ms;
    int fd = ConnectionNumber(display);
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == SelectionRequest) answer_request(&event.xselectionrequest);
            else if (event.type == ClientMessage && type != None && event.xclient.message_type == type) {
                *out = event.xclient;
                return 1;
            }
        }
        long left = deadline - now_ms();
        if (left <= 0) return 0;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        struct timeval timeout = {left / 1000, (left % 1000) * 1000};
        select(fd + 1, &readable, NULL, NULL, &timeout);
    }
}

/* A server timestamp, from a property change on our own window. */
static Time fetch_server_time(void) {
    XSelectInput(display, source, PropertyChangeMask);
    XChangeProperty(display, source, XA_WM_NAME, XA_STRING, 8, PropModeAppend, (const unsigned char *)"", 0);
    XEvent event;
    XWindowEvent(display, source, PropertyChangeMask, &event);
    return event.xproperty.time;
}

static void to_root(int x, int y, int *root_x, int *root_y) {
    Window child;
    XTranslateCoordinates(display, target, DefaultRootWindow(display), x, y, root_x, root_y, &child);
}

static int position_at(int x, int y) {
    int root_x, root_y;
    to_root(x, y, &root_x, &root_y);
    send_message(a_position, 0, ((long)root_x << 16) | root_y, (long)server_time, (long)a_copy);
    XClientMessageEvent status;
    if (!serve_until(a_status, &status, wait_ms)) {
        printf("no status at %d,%d\n", x, y);
        return 3;
    }
    int accepted = (int)(status.data.l[1] & 1);
    printf("status %d at %d,%d\n", accepted, x, y);
    return accepted ? 0 : 2;
}

static int xdnd(int drop, const int *points) {
    unsigned long count = 0;
    Atom type;
    int format;
    unsigned long after;
    unsigned char *version = NULL;
    if (XGetWindowProperty(display, target, a_aware, 0, 1, False, XA_ATOM, &type, &format, &count, &after,
                           &version) != Success ||
        count != 1) {
        printf("the window is not XDND aware\n");
        return 2;
    }
    XFree(version);
    server_time = fetch_server_time();
    XSetSelectionOwner(display, a_selection, source, server_time);
    send_message(a_enter, (long)xdnd_version << 24, (long)a_uri_list, None, None);
    int result = position_at(points[0], points[1]);
    /* The target reads the list before the pointer moves on. */
    for (long deadline = now_ms() + wait_ms; result == 0 && !lists_served && now_ms() < deadline;)
        serve_until(None, NULL, 50);
    serve_until(None, NULL, 100);
    if (result == 0) result = position_at(points[2], points[3]);
    serve_until(None, NULL, 300);
    if (!drop || result != 0) {
        send_message(a_leave, 0, 0, 0, 0);
        serve_until(None, NULL, 300);
        return result;
    }
    send_message(a_drop, 0, (long)server_time, 0, 0);
    XClientMessageEvent finished;
    if (!serve_until(a_finished, &finished, wait_ms)) {
        printf("no finish\n");
        return 3;
    }
    printf("finished %ld\n", finished.data.l[1] & 1);
    return (finished.data.l[1] & 1) ? 0 : 2;
}

static void pointer_to(int x, int y) {
    int root_x, root_y;
    to_root(x, y, &root_x, &root_y);
    XTestFakeMotionEvent(display, -1, root_x, root_y, CurrentTime);
    XFlush(display);
    usleep(30 * 1000);
}

static int press_drag(const int *points) {
    pointer_to(points[0], points[1]);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XFlush(display);
    usleep(200 * 1000);
    /* A few pixels start the page's drag; the web view takes a moment to begin it. */
    for (int i = 1; i <= 10; ++i) pointer_to(points[0] + i, points[1]);
    usleep(800 * 1000);
    const int steps = 40;
    for (int i = 1; i <= steps; ++i)
        pointer_to(points[0] + 10 + (points[2] - points[0] - 10) * i / steps,
                   points[1] + (points[3] - points[1]) * i / steps);
    usleep(500 * 1000);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    usleep(500 * 1000);
    return 0;
}

static Atom atom(const char *name) { return XInternAtom(display, name, False); }

/* The URIs, one per line with CR LF as text/uri-list wants. */
static char *join_uris(int count, char **uris) {
    size_t size = 1;
    for (int i = 0; i < count; ++i) size += strlen(uris[i]) + 2;
    char *list = calloc(size, 1);
    for (int i = 0; i < count; ++i) {
        strcat(list, uris[i]);
        strcat(list, "\r\n");
    }
    return list;
}

int main(int argc, char **argv) {
    if (argc < 7) {
        fprintf(stderr, "usage: %s drop|leave|press WINDOW X1 Y1 X2 Y2 [URI...]\n", argv[0]);
        return 64;
    }
    display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "cannot open the display\n");
        return 64;
    }
    target = (Window)strtoul(argv[2], NULL, 0);
    int points[4];
    for (int i = 0; i < 4; ++i) points[i] = atoi(argv[3 + i]);
    source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    a_aware = atom("XdndAware");
    a_enter = atom("XdndEnter");
    a_position = atom("XdndPosition");
    a_status = atom("XdndStatus");
    a_leave = atom("XdndLeave");
    a_drop = atom("XdndDrop");
    a_finished = atom("XdndFinished");
    a_selection = atom("XdndSelection");
    a_copy = atom("XdndActionCopy");
    a_uri_list = atom("text/uri-list");
    a_targets = atom("TARGETS");
    uri_list = join_uris(argc - 7, argv + 7);

    int result;
    if (strcmp(argv[1], "press") == 0) result = press_drag(points);
    else result = xdnd(strcmp(argv[1], "drop") == 0, points);
    fflush(stdout);
    XCloseDisplay(display);
    return result;
}
