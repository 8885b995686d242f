// A game window on LWJGL 2, the input library of the game versions norvex's
// title filter names, with the mouse grabbed as in play. It prints each mouse
// button event LWJGL reads, "press 0" or "release 0" (0 is the left button),
// and "ready" once its window is up and the mouse is grabbed.
import org.lwjgl.LWJGLException;
import org.lwjgl.input.Mouse;
import org.lwjgl.opengl.Display;
import org.lwjgl.opengl.DisplayMode;
import org.lwjgl.opengl.GL11;

public final class LwjglGame {
  public static void main(String[] args) throws LWJGLException {
    Display.setTitle(args.length > 0 ? args[0] : "Minecraft 1.7.10");
    Display.setDisplayMode(new DisplayMode(400, 300));
    Display.create();
    Mouse.setGrabbed(true);
    System.out.println("ready");
    boolean active = false;
    while (!Display.isCloseRequested()) {
      while (Mouse.next()) {
        final int button = Mouse.getEventButton();
        if (button >= 0) {
          System.out.println((Mouse.getEventButtonState() ? "press " : "release ") + button);
        }
      }
      // Focus changes tell a failing test's reader whether the game had the pointer.
      if (Display.isActive() != active) {
        active = Display.isActive();
        System.out.println(active ? "focused" : "unfocused");
      }
      GL11.glClear(GL11.GL_COLOR_BUFFER_BIT);
      Display.update();
      Display.sync(60);
    }
    Display.destroy();
  }
}
