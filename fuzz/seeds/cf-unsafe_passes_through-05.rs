#[unsafe_target_feature("sse2")]
mod module {
    pub unsafe fn inner_attribute() -> u32 {
        #![allow(unused_mut)]
        let mut x = 1;
        x
    }

    // A retained inner attribute of a safe function is moved to the outer function, in outer form.
    pub fn safe_inner_attribute() -> u32 {
        #![allow(unused_mut)]
        let mut x = 2;
        x
    }
}
