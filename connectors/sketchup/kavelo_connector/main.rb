# The SketchUp side of the connector: draws the view and the scenes, says
# hello from a timer, and adds Extensions › Kavelo.
require 'sketchup.rb'
require 'tmpdir'
require_relative 'link'

module Kavelo
  module Connector
    # What SketchUp shows, for the host-independent job runner.
    class SketchUpHost
      def pid
        Process.pid
      end

      def host_version
        Sketchup.version
      end

      def model
        Sketchup.active_model
      end

      def document
        path = model.path
        path.nil? || path.empty? ? nil : File.basename(path, '.skp')
      end

      def view
        page = model.pages.selected_page
        page ? page.name : nil
      end

      def capture(width, height, hide_grid)
        with_clean_view(hide_grid) { write_view(width, height) }
      end

      def saved_view_names
        model.pages.map(&:name)
      end

      def saved_view(name, width, height, hide_grid)
        pages = model.pages
        page = pages[name]
        raise "the scene #{name} has gone" unless page

        options = model.options['PageOptions']
        transitions = options['ShowTransition']
        options['ShowTransition'] = false
        begin
          pages.selected_page = page
          with_clean_view(hide_grid) { write_view(width, height) }
        ensure
          options['ShowTransition'] = transitions
        end
      end

      private

      # The drawing axes play the part of a grid in SketchUp.
      def with_clean_view(hide_grid)
        rendering = model.rendering_options
        axes = rendering['DisplaySketchAxes']
        rendering['DisplaySketchAxes'] = false if hide_grid
        yield
      ensure
        rendering['DisplaySketchAxes'] = axes if rendering
      end

      def write_view(width, height)
        path = File.join(Dir.tmpdir, "kavelo-#{Process.pid}-#{rand(1 << 30)}.png")
        ok = model.active_view.write_image(filename: path, width: width, height: height,
                                           antialias: true, transparent: false)
        raise 'SketchUp could not draw the view' unless ok && File.exist?(path)

        File.binread(path)
      ensure
        File.delete(path) if path && File.exist?(path)
      end
    end

    @host = SketchUpHost.new
    @frame = { 'aspect' => '16:9', 'width' => 2048, 'height' => 1152, 'hideGrid' => true }

    def self.tick
      hub = read_hub
      return unless hub

      frame = hello_and_work(Link.new(*hub), @host)
      @frame = frame if frame && frame_size(frame)
    rescue LinkError
      nil # Kavelo is not running; the next hello tries again
    end

    def self.capture_now
      hub = read_hub
      return UI.messagebox('Kavelo isn\'t running.') unless hub

      size = frame_size(@frame)
      image = @host.capture(size[0], size[1], @frame.fetch('hideGrid', true))
      Link.new(*hub).upload(image, pid: @host.pid, view: @host.view, document: @host.document)
    rescue LinkError => e
      UI.messagebox("Couldn't reach Kavelo: #{e.message}")
    end

    unless file_loaded?(__FILE__)
      UI.menu('Extensions').add_submenu('Kavelo').add_item('Capture to Kavelo') { capture_now }
      UI.start_timer(HELLO_INTERVAL, true) { tick }
      file_loaded(__FILE__)
    end
  end
end
