# The SketchUp side of the connector: draws the view and the scenes, says
# hello from a timer, and adds Extensions › Kavelo.
require 'sketchup.rb'
require 'tmpdir'
require_relative 'link'

module Kavelo
  module Connector
    # What selecting a scene changes in the model: the selected scene, the
    # camera, hidden geometry and objects, tag (and tag folder) visibility,
    # the style with its unsaved changes, shadows and the active section
    # plane. Taken down before a saved view is drawn and put back after, so
    # the user finds the model as they left it.
    class ShownState
      def initialize(model)
        @model = model
        @page = model.pages.selected_page
        @camera = copy_camera(model.active_view.camera)
        @hidden = []
        each_entity { |e| @hidden << [e, e.hidden?] if e.respond_to?(:hidden?) }
        @layers = model.layers.map { |layer| [layer, layer.visible?] }
        @folders = []
        each_folder(model.layers) { |folder| @folders << [folder, folder.visible?] }
        @style = model.styles.selected_style
        @rendering = settings(model.rendering_options)
        @shadows = settings(model.shadow_info)
        @section = model.entities.active_section_plane if model.entities.respond_to?(:active_section_plane)
      end

      def restore
        pages = @model.pages
        pages.selected_page = @page if @page && @page.valid? && pages.selected_page != @page
        @model.styles.selected_style = @style if @style && @model.styles.selected_style != @style
        put_settings(@model.rendering_options, @rendering)
        put_settings(@model.shadow_info, @shadows)
        (@layers + @folders).each { |item, visible| item.visible = visible if item.valid? && item.visible? != visible }
        @hidden.each { |entity, hidden| entity.hidden = hidden if entity.valid? && entity.hidden? != hidden }
        if @model.entities.respond_to?(:active_section_plane=) && @model.entities.active_section_plane != @section
          @model.entities.active_section_plane = @section
        end
        @model.active_view.camera = @camera
      end

      private

      def copy_camera(cam)
        copy = Sketchup::Camera.new(cam.eye, cam.target, cam.up, cam.perspective?, cam.perspective? ? cam.fov : 30.0)
        copy.height = cam.height unless cam.perspective?
        copy.aspect_ratio = cam.aspect_ratio
        copy
      end

      # Every entity of the model and of every definition in it.
      def each_entity(&block)
        @model.entities.each(&block)
        @model.definitions.each { |definition| definition.entities.each(&block) }
      end

      def each_folder(parent, &block)
        return unless parent.respond_to?(:folders)

        parent.folders.each do |folder|
          yield folder
          each_folder(folder, &block)
        end
      end

      def settings(options)
        taken = {}
        options.each { |key, value| taken[key] = value }
        taken
      end

      def put_settings(options, taken)
        taken.each do |key, value|
          begin
            options[key] = value unless options[key] == value
          rescue StandardError
            nil # a read-only setting
          end
        end
      end
    end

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
        shown = ShownState.new(model)
        begin
          pages.selected_page = page
          with_clean_view(hide_grid) { write_view(width, height) }
        ensure
          shown.restore
          options['ShowTransition'] = transitions
        end
      end

      def tell(text)
        UI.messagebox(text)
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
    @frame = DEFAULT_FRAME.dup

    def self.tick
      hub = read_hub
      return unless hub

      frame = hello_and_work(Link.new(*hub), @host)
      @frame = frame if frame && frame_size(frame)
    rescue LinkError
      nil # Kavelo is not running; the next hello tries again
    end

    def self.capture_now
      send_current_view(@host, read_hub, @frame)
    end

    unless file_loaded?(__FILE__)
      UI.menu('Extensions').add_submenu('Kavelo').add_item('Capture to Kavelo') { capture_now }
      UI.start_timer(HELLO_INTERVAL, true) { tick }
      file_loaded(__FILE__)
    end
  end
end
